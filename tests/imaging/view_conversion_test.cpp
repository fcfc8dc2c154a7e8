// Views made from every kind of source, with the real loaders and the real
// converter (LibreOffice, Ghostscript).
#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>

#include "fixtures/pages/pages.h"
#include "records/field_values.h"
#include "imaging/compression.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"
#include "ocr_shared.h"
#include "platform/image/loader.h"
#include "platform/image/tiff.h"
#include "platform/process/process.h"
#include "station.h"

namespace fs = std::filesystem;
namespace img = platform::image;
using namespace imaging;
using img::Bitmap;

namespace {

using Station = imaging_test::Station<platform::FakeClock>;

// The paper colour has three different channel values, so a mix-up of red and blue in a 24-bit
// page would show when pixels are compared. The page is 700 by 200 whatever the depth.
Bitmap small_page(int bpp, const std::string& words = "Sample page") {
  fixtures::pages::PageSpec spec = fixtures::pages::text_page({words}, 14, 40, 40);
  spec.width = 700;
  spec.height = 200;
  spec.paper = 0xF0E0C0;
  return fixtures::pages::render_page(spec, bpp);
}

// A 32-bit bottom-up BMP with a plain BITMAPINFOHEADER.
std::string bmp32(const Bitmap& page) {
  // Brought to 24 bits first, so the loop below can count on three bytes per pixel for a page of
  // another depth too.
  const Bitmap rgb = img::to_rgb24(page);
  const int w = rgb.width(), h = rgb.height();
  std::string b;
  // BMP numbers are little-endian: the low byte goes first, and u32 writes its low half first.
  // 0x1234 becomes 34 12.
  auto u16 = [&](uint32_t v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  b += "BM";
  // The file size is 14 bytes of file header, 40 of info header and 4 bytes per pixel, 560054 for
  // a 700 by 200 page. The last value is the offset of the pixels, right after both headers.
  u32(54 + 4 * w * h), u32(0), u32(54);
  // A positive height means the bottom row comes first. 11811 pixels per metre is 300 dpi, and
  // compression 0 means plain pixels.
  u32(40), u32(static_cast<uint32_t>(w)), u32(static_cast<uint32_t>(h)), u16(1), u16(32), u32(0),
      u32(static_cast<uint32_t>(4 * w * h)), u32(11811), u32(11811), u32(0), u32(0);
  // Rows run from the bottom up to match the positive height. Four-byte pixels keep each row a
  // multiple of four, so no row padding is needed.
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = rgb.row(y) + 3 * x;
      // BMP stores blue, green, red, the reverse of the bitmap's order. The fourth byte is set to
      // FF.
      b += static_cast<char>(px[2]), b += static_cast<char>(px[1]), b += static_cast<char>(px[0]), b += '\xFF';
    }
  return b;
}

// An office file made by LibreOffice from another (e.g. CSV to XLSX).
fs::path office_made(const fs::path& source, const std::string& target, const fs::path& outdir) {
  // A profile and HOME of its own under outdir keep this run apart from a LibreOffice that is
  // already open and from the user's settings.
  const fs::path profile = outdir / ".profile";
  platform::process::Options opts;
  opts.timeout = std::chrono::seconds(120);
  opts.env = {{"HOME", outdir.string()}};
  platform::process::run({"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile.string(),
                          "--convert-to", target, "--outdir", outdir.string(), source.string()},
                         opts);
  // The target may carry a filter name after a colon: "xls:MS Excel 97" gives "xls". Without a
  // colon find returns npos and the whole target is the extension.
  std::string ext = target.substr(0, target.find(':'));
  // LibreOffice keeps the source's stem, so book.csv with target xlsx becomes outdir/book.xlsx.
  // The path is returned whether or not the file was written; callers find out when they check or
  // rename it.
  return outdir / (source.stem().string() + "." + ext);
}

// Depth is bits per sample times samples per pixel, so RGB is 8 times 3, 24. A missing sample
// count means 1, the TIFF default, while missing bits give 0 and match no depth expected of a
// view.
int bits(const fs::path& view, int page) {
  return static_cast<int>(img::read_tiff_tag(view, page, TIFFTAG_BITSPERSAMPLE).value_or(0) *
                          img::read_tiff_tag(view, page, TIFFTAG_SAMPLESPERPIXEL).value_or(1));
}

}  // namespace

TEST(ConvertImage, PdfBecomesOneBit300DpiViewWhoseSecondPageReads) {
  Station s;
  DocPrint printer(s.ui);
  // The pages are rendered in 24 bits, so the one-bit view checked below shows that the conversion
  // reduced the depth.
  std::vector<Bitmap> pages;
  for (const char* words : {"First page alpha", "Second page contains walnut harbour", "Third page omega"})
    pages.push_back(fixtures::pages::render_page(fixtures::pages::text_page({words}, 16), 24));
  s.props.load_file = s.in("three pages.pdf");
  ASSERT_EQ(fixtures::pages::write_pdf(s.props.load_file, pages), "");

  ASSERT_TRUE(convert_image(s.ctx, printer));
  const fs::path& view = s.props.temp_file;
  ASSERT_EQ(img::tiff_page_count(view), 3);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(bits(view, p), 1);
    EXPECT_EQ(img::read_tiff_tag(view, p, TIFFTAG_XRESOLUTION).value_or(0), 300);
  }
  EXPECT_TRUE(fs::exists(s.work("qan_convert_temp.pdf")));  // the work copy stays
  const fs::path page2 = s.work("page2.tif");
  // Pages count from 0, so index 1 is the second page. It is copied out to a file of its own for
  // the OCR.
  ASSERT_EQ(img::copy_tiff_page(view, 1, page2), "");
  const std::string text = imaging_test::shared_ocr().get_ocrtext(page2);
  // OCR may break lines or space words differently, so the text is compared with blanks and line
  // ends removed.
  EXPECT_NE(imaging_test::squeeze(text).find("Secondpagecontainswalnutharbour"), std::string::npos) << text;
  EXPECT_TRUE(s.ui.boxes().empty());
}

TEST(ConvertImage, EverySourceType) {
  // One source and what its conversion must leave behind. pages and bpp are read only when made is
  // true, so failing cases carry 0 there.
  struct Case {
    std::string name;
    std::function<void(const fs::path& file, const fs::path& scratch)> make;
    bool made;
    int pages;        // of the view
    int bpp;          // of its first page
    bool work_copy;   // qan_convert_temp.<ext> left behind
    bool box;         // the "cannot create an image version" box
  };
  auto tiff = [](const fs::path& f, const fs::path&) {
    img::PageFormat g4;
    g4.compression = img::Compression::CcittG4;
    fixtures::pages::write_tiff(f, {small_page(1), small_page(1)}, g4);
  };
  // Returns a maker for one image format. The inner lambda captures by value because it runs after
  // this call's parameters are gone.
  auto magick = [](const std::string& format, int bpp, int count = 1) {
    return [=](const fs::path& f, const fs::path&) {
      // The list holds count copies of the same page; three.dcx gets 3 this way.
      std::vector<Bitmap> pages(count, small_page(bpp));
      ASSERT_EQ(img::write_image(f, pages, format), "");
    };
  };
  auto bytes = [](std::string b) { return [=](const fs::path& f, const fs::path&) { imaging_test::write_file(f, b); }; };
  auto rtf = bytes(R"({\rtf1\ansi{\fonttbl{\f0 DejaVu Sans;}}\f0\fs32 Office letter for the view\par})");
  // A real workbook is needed, so LibreOffice makes one from a CSV. It appears in scratch as
  // book.xlsx and is then moved to the name the case asks for.
  auto xlsx = [](const fs::path& f, const fs::path& scratch) {
    imaging_test::write_file(scratch / "book.csv", "Item,Amount\nApples,12\nPears,7\n");
    fs::rename(office_made(scratch / "book.csv", "xlsx", scratch), f);
  };
  // Failures come in three kinds. clip.clp is copied to the work directory but gives neither view
  // nor box; random.docx and data.xyz are copied and show the box; picture.gif and mail.msg are
  // turned down with no copy and no box. The TIFF cases succeed without a work copy.
  const Case cases[] = {
      {"scan.tif", tiff, true, 2, 1, false, false},
      {"scan.tiff", tiff, true, 2, 1, false, false},
      {"three.dcx", magick("DCX", 1, 3), true, 3, 1, true, false},
      {"deep.bmp", [](const fs::path& f, const fs::path&) { imaging_test::write_file(f, bmp32(small_page(24))); },
       true, 1, 24, true, false},
      {"mono.bmp", magick("BMP", 1), true, 1, 1, true, false},
      {"picture.png", magick("PNG", 24), true, 1, 24, true, false},
      {"photo.jpg", magick("JPEG", 24), true, 1, 24, true, false},
      {"page.pcx", magick("PCX", 24), true, 1, 24, true, false},
      {"page.tga", magick("TGA", 24), true, 1, 24, true, false},
      {"clip.clp", bytes("clipboard"), false, 0, 0, true, false},
      // Not in the image list: the converter renders it.
      {"photo.jpeg", magick("JPEG", 24), true, 1, 1, true, false},
      {"letter.rtf", rtf, true, 1, 1, true, false},
      {"book.xlsx", xlsx, true, 1, 1, false, false},
      {"random.docx", bytes(std::string("\x13\x37 not a document", 17)), false, 0, 0, true, true},
      {"data.xyz", bytes("whatever"), false, 0, 0, true, true},
      {"picture.gif", magick("GIF", 24), false, 0, 0, false, false},
      {"mail.msg", bytes("message"), false, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh station per case keeps boxes, work copies and views of one case out of the next.
    Station s;
    DocPrint printer(s.ui);
    s.props.load_file = s.in(c.name);
    c.make(s.props.load_file, s.scratch.path());
    ASSERT_TRUE(fs::exists(s.props.load_file));
    // An old view is planted first. A failed conversion must remove it, or the user would see the
    // previous document's image, so the file may exist afterwards only when made is true.
    imaging_test::write_file(s.props.temp_file, "an old view");
    EXPECT_EQ(convert_image(s.ctx, printer), c.made);
    EXPECT_EQ(fs::exists(s.props.temp_file), c.made);
    // The extension without its dot, as used in the work copy's name: "scan.tif" gives "tif".
    std::string ext = fs::path(c.name).extension().string().substr(1);
    EXPECT_EQ(fs::exists(s.work("qan_convert_temp." + ext)), c.work_copy);
    EXPECT_EQ(s.ui.boxes().size(), c.box ? 1u : 0u);
    // The size check above does not stop the test, so the list is tested again before its first
    // entry is read.
    if (c.box && !s.ui.boxes().empty()) {
      // The box names the user's document, not the program's work copy.
      const std::string& text = s.ui.boxes()[0].text;
      EXPECT_NE(text.find("\"" + s.props.load_file.string() + "\""), std::string::npos) << text;
      EXPECT_EQ(text.find("qan_convert_temp"), std::string::npos) << text;
    }
    if (!c.made) continue;
    EXPECT_EQ(img::tiff_page_count(s.props.temp_file), c.pages);
    EXPECT_EQ(bits(s.props.temp_file, 0), c.bpp);
    // A TIFF source must arrive as the view byte for byte, with no new encoding.
    if (ext == "tif" || ext == "tiff") {
      EXPECT_EQ(imaging_test::read_file(s.props.temp_file), imaging_test::read_file(s.props.load_file));
    } else if (c.bpp != 1 || ext == "bmp" || ext == "dcx") {
      // The image route saves its pages losslessly by depth (group 4 for 1
      // bit, LZW with differencing for grey and colour), in reversed bit
      // order, each with a resolution, and with the pixels as loaded.
      for (int p = 0; p < c.pages; ++p) {
        SCOPED_TRACE(p);
        const Bitmap view = img::read_tiff_page(s.props.temp_file, p);
        EXPECT_EQ(getcompression(s.props.temp_file, p), view.bits_per_pixel() == 1 ? TCOMP_CCITTG4 : TCOMP_LZW);
        // An absent predictor tag counts as 1, no prediction. 2 is horizontal differencing,
        // expected with LZW but not with group 4.
        EXPECT_EQ(img::read_tiff_tag(s.props.temp_file, p, TIFFTAG_PREDICTOR).value_or(1),
                  view.bits_per_pixel() == 1 ? 1 : 2);
        // Fill order 2 puts the lowest bit of a byte first. An absent tag would count as 1, the
        // TIFF default, and fail.
        EXPECT_EQ(img::read_tiff_tag(s.props.temp_file, p, TIFFTAG_FILLORDER).value_or(1), 2);
        EXPECT_GT(img::read_tiff_tag(s.props.temp_file, p, TIFFTAG_XRESOLUTION).value_or(0), 0);
        EXPECT_GT(img::read_tiff_tag(s.props.temp_file, p, TIFFTAG_YRESOLUTION).value_or(0), 0);
        // The source page is loaded again by itself and its pixels compared with the view's.
        // make_image is given the type in upper case, such as "BMP".
        EXPECT_EQ(view.data(), make_image(s.props.load_file, p, records::upper(ext)).data());
      }
    } else {
      // What remains are the converter's one-bit views: photo.jpeg, letter.rtf and book.xlsx.
      // mono.bmp and three.dcx have one bit too but took the image route, so the condition above
      // names their extensions.
      EXPECT_EQ(img::read_tiff_tag(s.props.temp_file, 0, TIFFTAG_XRESOLUTION).value_or(0), 300);
    }
    if (ext == "xlsx") {
      // A workbook is converted by way of a PDF, and that PDF is what stays in the work directory
      // instead of a copy of the workbook.
      EXPECT_TRUE(fs::exists(s.work("qan_convert_temp.pdf")));
    }
  }
}

TEST(ConvertImage, DcxWithADamagedImageGivesAShorterView) {
  Station s;
  DocPrint printer(s.ui);
  s.props.load_file = s.in("three.dcx");
  ASSERT_EQ(img::write_image(s.props.load_file, {small_page(1), small_page(1), small_page(1)}, "DCX"), "");
  // Point the second entry of the page table at bytes that are no PCX.
  std::string dcx = imaging_test::read_file(s.props.load_file);
  // A DCX file starts with a 4-byte signature followed by 4-byte little-endian page offsets, so
  // the second entry is at bytes 8 to 11. The casts to unsigned char stop bytes of 80 hex and
  // above from being sign-extended.
  const uint32_t off = static_cast<unsigned char>(dcx[8]) | static_cast<unsigned char>(dcx[9]) << 8 |
                       static_cast<unsigned char>(dcx[10]) << 16 | static_cast<unsigned char>(dcx[11]) << 24;
  ASSERT_LT(off + 4, dcx.size());
  // The table entry keeps its value; the start of the page it points to is cleared, which destroys
  // the PCX signature. The other two pages stay intact.
  std::fill(dcx.begin() + off, dcx.begin() + off + 4, '\0');
  imaging_test::write_file(s.props.load_file, dcx);
  ASSERT_TRUE(convert_image(s.ctx, printer));
  // The damaged page is left out and the other two are kept, so one bad page does not fail the
  // whole document.
  EXPECT_EQ(img::tiff_page_count(s.props.temp_file), 2);
}

TEST(ConvertImage, FaxThatIsAMultiPageTiffKeepsEveryPage) {
  Station s;
  DocPrint printer(s.ui);
  s.props.load_file = s.in("incoming.fax");
  img::PageFormat g3;
  // The source is group 3 on purpose: finding group 4 in the view proves that the pages were
  // encoded anew and the file was not just copied.
  g3.compression = img::Compression::CcittG3_1D;
  ASSERT_EQ(fixtures::pages::write_tiff(s.props.load_file, {small_page(1, "Fax page one"), small_page(1, "Second")}, g3),
            "");
  ASSERT_TRUE(convert_image(s.ctx, printer));
  ASSERT_EQ(img::tiff_page_count(s.props.temp_file), 2);
  // The second page is compared by its decoded pixels, which must survive the change of
  // compression.
  EXPECT_EQ(img::read_tiff_page(s.props.temp_file, 1).data(), img::read_tiff_page(s.props.load_file, 1).data());
  EXPECT_EQ(getcompression(s.props.temp_file, 1), TCOMP_CCITTG4);
}

TEST(ConvertImage, ConverterFailureAndMissingFileGiveFalseWithoutWaiting) {
  Station s;
  int calls = 0;
  // Stands in for the converter: it counts its calls and reports failure without writing a file.
  DocPrint failing(s.ui, [&](const fs::path&, const fs::path&, const std::string&) {
    ++calls;
    return false;
  });
  s.props.load_file = s.in("letter.rtf");
  imaging_test::write_file(s.props.load_file, R"({\rtf1 hello\par})");
  EXPECT_FALSE(convert_image(s.ctx, failing));
  EXPECT_EQ(calls, 1);
  // A reported failure must end the conversion at once. Waiting for the view only makes sense when
  // the converter says it worked.
  EXPECT_EQ(s.clock.slept(), std::chrono::milliseconds(0));
  const auto notices = s.notice_texts();
  ASSERT_FALSE(notices.empty());
  // Notices name the user's document, not the work copy.
  EXPECT_EQ(notices.back(), "\"" + s.props.load_file.string() + "\" could not be converted");

  // A source that cannot be copied into the work directory.
  s.ui.forget();
  s.props.load_file = s.in("vanished.docx");
  EXPECT_FALSE(convert_image(s.ctx, failing));
  // The count is still 1 from the first run: a source that cannot be copied must not reach the
  // converter.
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(s.notice_texts().empty());
  EXPECT_EQ(s.notice_texts().back(), "New file: \"" + s.props.load_file.string() + "\" was not found to convert.");

  // A workbook that vanished goes through the spreadsheet step too; a file
  // that is not there has no content to refuse, so no box holds the run up.
  s.ui.forget();
  s.props.load_file = s.in("vanished.xlsx");
  EXPECT_FALSE(convert_image(s.ctx, failing));
  EXPECT_TRUE(s.ui.boxes().empty());
  ASSERT_FALSE(s.notice_texts().empty());
  EXPECT_EQ(s.notice_texts().back(), "New file: \"" + s.props.load_file.string() + "\" was not found to convert.");
}

TEST(ConvertImage, ConverterThatWritesNothingCostsTheThirtySecondWait) {
  Station s;
  // Says it worked but writes no view, so the conversion has to wait for a file that does not
  // come.
  DocPrint silent(s.ui, [](const fs::path&, const fs::path&, const std::string&) { return true; });
  s.props.load_file = s.in("letter.rtf");
  imaging_test::write_file(s.props.load_file, R"({\rtf1 hello\par})");
  EXPECT_FALSE(convert_image(s.ctx, silent));
  // The wait is read from the fake clock's total of sleeps. It must last at least kViewWait before
  // the conversion gives up with the notice below.
  EXPECT_GE(s.clock.slept(), kViewWait);
  EXPECT_EQ(s.notice_texts().back(), "The view image of \"" + s.props.load_file.string() + "\" was not created.");
}

TEST(ConvertImage, SpreadsheetWithoutItsPdfIsConvertedStraight) {
  Station s;
  std::vector<std::string> calls;
  // Records each call by file names and options. The PDF step claims success without a file, while
  // other outputs go to the real converter, so only the detour by PDF breaks.
  DocPrint printer(s.ui, [&](const fs::path& in, const fs::path& out, const std::string& opts) {
    calls.push_back(in.filename().string() + " -> " + out.filename().string() + " [" + opts + "]");
    if (out.extension() == ".pdf") return true;  // says yes, writes nothing
    return run_converter(in, out, opts);
  });
  s.props.load_file = s.in("book.xlsx");
  imaging_test::write_file(s.scratch.path() / "book.csv", "Item,Amount\nApples,12\n");
  fs::rename(office_made(s.scratch.path() / "book.csv", "xlsx", s.scratch.path()), s.props.load_file);
  EXPECT_TRUE(convert_image(s.ctx, printer));
  // The PDF is tried first, then the view is made straight from the work copy of the workbook.
  // Both calls carry the same options.
  EXPECT_EQ(calls, (std::vector<std::string>{"qan_convert_temp.xlsx -> qan_convert_temp.pdf [-b 1 -r 300x300]",
                                             "qan_convert_temp.xlsx -> temp_image.tif [-b 1 -r 300x300]"}));
  // The missing PDF is waited for before the fallback, so at least a second of sleep is on the
  // fake clock.
  EXPECT_GE(s.clock.slept(), std::chrono::seconds(1));
}

TEST(DocPrint, UnprintableTypeShowsTheBoxAndConvertsNothing) {
  imaging_test::ScratchDir dir;
  platform::ScriptedUi ui;
  int calls = 0;
  // The comma expression counts the call and then returns true. The count must stay 0, as the type
  // is refused before the converter is called.
  DocPrint printer(ui, [&](const fs::path&, const fs::path&, const std::string&) { return ++calls, true; });
  const fs::path doc = dir.path() / "notes.wxyz";
  imaging_test::write_file(doc, "text");
  EXPECT_FALSE(printer.convert_doc(doc, dir.path() / "temp_image.tif", 1));
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(ui.boxes().size(), 1u);
  const platform::Message box = ui.boxes()[0];
  EXPECT_EQ(box.title, " THIS MESSAGE WILL DISAPPEAR IN 10 SECONDS");
  EXPECT_EQ(box.icon, platform::Icon::Information);
  EXPECT_EQ(box.buttons, platform::Buttons::Ok);
  EXPECT_EQ(box.timeout, std::chrono::milliseconds(10000));
  const std::string pad(26, ' ');
  // The whole text is compared, blanks included. Lines end in a bare carriage return, and the type
  // is the extension in upper case without its dot, "wxyz" giving "WXYZ".
  EXPECT_EQ(box.text, " Unable to create an image version of this file:\r   \"" + doc.string() +
                          "\"  \r\r   HELPFUL HINT: Install the application (or viewer) \r" + pad +
                          "associated with the file type \"WXYZ\",  \r" + pad +
                          "then the conversion can be completed. ");
  // Relative paths and missing arguments: false, no box.
  EXPECT_FALSE(printer.convert_doc(fs::path("relative.pdf"), dir.path() / "out.tif", 1));
  // An empty output path is refused before the type is looked at: this same document showed the
  // box above, and here the box count stays at 1.
  EXPECT_FALSE(printer.convert_doc(doc, fs::path(), 1));
  EXPECT_EQ(ui.boxes().size(), 1u);
}

TEST(DocPrint, PrintableTypesAreJudgedByTheirContent) {
  imaging_test::ScratchDir dir;
  platform::ScriptedUi ui;
  DocPrint printer(ui);
  struct Case {
    // present says whether the file is written at all. It defaults to true, so only the
    // missing-file rows spell it out.
    std::string name, bytes;
    bool printable;
    bool present = true;
  };
  // The 8-byte signature of the old Office container plus 4 bytes of filler, 12 in all.
  const std::string ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12);
  // Old types accept more than one kind of content: a .doc may be an OLE2 or a zip file, and an
  // .xls may hold HTML. Contents with a zero byte are built with an explicit length, since a plain
  // literal would end at that byte.
  const Case cases[] = {
      {"report.pdf", "junk", true},  // always, the converter judges it
      {"notes.rtf", "junk", true},
      {"scan.tiff", "junk", true},
      {"letter.doc", ole2, true},
      {"letter.doc", "PK\x03\x04", true},  // a misnamed .docx
      {"book.xls", "<html><table></table></html>", true},
      {"letter.doc", "plain words", false},
      {"letter.docx", "PK\x03\x04zip", true},
      {"letter.docx", "random bytes", false},
      {"book.XLS", ole2, true},
      {"page.html", "  <html><body>x</body></html>", true},
      {"page.html", std::string("\0\1\2", 3), false},
      {"list.txt", "plain words", true},
      {"list.txt", std::string("a\0b", 3), false},
      {"draw.ps", "%!PS-Adobe-3.0", true},
      {"photo.jpeg", "\xFF\xD8\xFF\xE0", true},
      {"photo.jpeg", "GIF89a", false},
      {"file.unknown", "whatever", false},
      {"noextension", "whatever", false},
      // Missing files: judged by their type alone.
      {"gone.docx", "", true, false},
      {"gone.xl5", "", true, false},
      {"gone.wxyz", "", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " holding " + c.bytes);
    // Names such as letter.doc occur several times, so each case gets a numbered directory and
    // cannot find an earlier case's file.
    const fs::path dirn = dir.path() / std::to_string(n++);
    fs::create_directories(dirn);
    if (c.present) imaging_test::write_file(dirn / c.name, c.bytes);
    EXPECT_EQ(printer.isdocumentprintable(dirn / c.name), c.printable);
  }
}

TEST(DocPrint, OldWorkbooksAreTriedTwiceWithTheirSheetOptions) {
  imaging_test::ScratchDir dir;
  platform::ScriptedUi ui;
  std::vector<std::string> options;
  bool first_fails = true;
  DocPrint printer(ui, [&](const fs::path& in, const fs::path& out, const std::string& opts) {
    options.push_back(opts);
    // The options are recorded before this check, so a size of 1 means the first call. Only that
    // call fails; the second goes to the real converter.
    if (first_fails && options.size() == 1) return false;
    return run_converter(in, out, opts);
  });
  imaging_test::write_file(dir.path() / "book.csv", "Item,Amount\nApples,12\nPears,7\n");
  // The target names the filter as well as the extension, and the result is book.xls.
  const fs::path xls = office_made(dir.path() / "book.csv", "xls:MS Excel 97", dir.path());
  ASSERT_TRUE(fs::exists(xls));
  EXPECT_TRUE(printer.convert_doc(xls, dir.path() / "sheets.pdf", 1));
  // The first try asks for "-E 0" and, after its failure, the second for "-E 2". The PDF signature
  // below shows that the second try wrote the file.
  EXPECT_EQ(options, (std::vector<std::string>{"-E 0", "-E 2"}));
  EXPECT_EQ(imaging_test::read_file(dir.path() / "sheets.pdf").substr(0, 4), "%PDF");

  // When the first try works there is no second; an XLSX gets the common options.
  options.clear();
  // With the failure switched off the first call goes through, so a second entry in options would
  // mean a needless retry.
  first_fails = false;
  EXPECT_TRUE(printer.convert_doc(xls, dir.path() / "temp_image.tif", 1));
  EXPECT_EQ(options, std::vector<std::string>{"-E 0"});
  EXPECT_GE(img::tiff_page_count(dir.path() / "temp_image.tif"), 1);
  options.clear();
  const fs::path xlsx = office_made(dir.path() / "book.csv", "xlsx", dir.path());
  EXPECT_TRUE(printer.convert_doc(xlsx, dir.path() / "x.pdf", 1));
  EXPECT_EQ(options, std::vector<std::string>{"-b 1 -r 300x300"});
}

TEST(DocPrint, ConverterOptionsAreRead) {
  struct Case {
    std::string text;
    int bits, dpi, sheets;
  };
  // Without a usable value the results are 1 bit, 300 dpi and -1 for sheets. "-b x -r bad"
  // therefore reads like an empty text, and "-E 2" changes only the sheets. A resolution of
  // "150x150" is kept as the single number 150.
  const Case cases[] = {{"-b 1 -r 300x300", 1, 300, -1}, {"-b 8 -r 150x150", 8, 150, -1}, {"-E 2", 1, 300, 2},
                        {"-b 24", 24, 300, -1},           {"-b x -r bad", 1, 300, -1},     {"", 1, 300, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConverterOptions o = parse_converter_options(c.text);
    EXPECT_EQ(o.bits, c.bits);
    EXPECT_EQ(o.dpi, c.dpi);
    EXPECT_EQ(o.sheets, c.sheets);
  }
}
