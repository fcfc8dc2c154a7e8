#include "imaging/searchable_pdf.h"

#include "records/document_archive.h"
#include "records/field_values.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_library.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "records/text.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "platform/pdf/pdf_layers.h"
#include "platform/process/process.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace imaging {

namespace fs = std::filesystem;

namespace {

// The live `imagedata` row of a document, found through its id tag.
std::optional<uint32_t> find_row(xbase::Table& imagedata, int64_t id) {
  for (uint32_t r : imagedata.seek_all("id", xbase::Value(id)))
    if (!imagedata.deleted(r)) return r;
  return std::nullopt;
}

std::string page_notice(int p, int count) {
  return "Making searchable pdf, page " + std::to_string(p) + " of " + std::to_string(count);
}

// Recognises page `page` of `view` into the library's open PDF; false when
// the page does not load (it is left out) or cannot be written.
bool add_page(OcrLibrary& library, const fs::path& view, int page) {
  const int32_t bitmap = library.load_page(view, page);
  if (bitmap == 0) return false;
  const bool ok = library.add_pdf_page(bitmap).empty();
  library.free_bitmap(bitmap);
  library.clear_text();
  return ok;
}

// The pages side by side: each lane of the pool writes its pages as
// one-page searchable PDFs with its own engine instance, and the pages are
// then joined in page order.
void pooled_pdf(records::RoomContext& ctx, OcrEngines& engines, OcrPool& pool, int count, const fs::path& pdf) {
  const fs::path& view = ctx.props.temp_file;
  std::vector<fs::path> pages(static_cast<size_t>(count));
  std::vector<fs::path> written;
  pool.run({count,
            [&](int i, int lane) -> std::optional<fs::path> {
              // The work is done here, in the lane's own instance; there is
              // no page file left for the pool to read.
              OcrLibrary* library = engines.lane_library(lane);
              const fs::path one = pdf.parent_path() / ("srch_pdf_page" + std::to_string(i + 1) + ".pdf");
              if (library && library->begin_pdf(one).empty()) {
                const bool added = add_page(*library, view, i);
                if (library->end_pdf().empty() && added) pages[static_cast<size_t>(i)] = one;
              }
              return std::nullopt;
            },
            [&](int i) { ctx.notice(page_notice(i + 1, count)); },
            [&](int i, OcrPool::Item) {
              if (!pages[static_cast<size_t>(i)].empty()) written.push_back(pages[static_cast<size_t>(i)]);
              return true;
            }});
  ctx.clear_notice();
  if (written.size() == 1) {
    platform::fs::rename_replace(written.front(), pdf);
  } else if (written.size() > 1) {
    std::vector<std::string> argv{"pdfunite"};
    for (const fs::path& p : written) argv.push_back(p.string());
    argv.push_back(pdf.string());
    const platform::process::Result r = platform::process::run(argv);
    if (!r.ok()) {
      platform::fs::erase_file(pdf);
      ctx.event(ctx.fileroom_proper(), "E", "The searchable PDF's pages could not be joined: " +
                                                (r.error.empty() ? r.err : r.error), 0);
    }
  }
  for (const fs::path& p : pages)
    if (!p.empty()) platform::fs::erase_file(p);
}

// The text layers of `pages` (0-based) of `view`, recognised now: each a
// text-only page in the work folder, side by side through the pool when
// there is one. A page that gives none keeps an empty path.
void recognise_layers(records::RoomContext& ctx, OcrEngines& engines, const fs::path& view,
                      const std::vector<int>& pages, std::vector<fs::path>& layers) {
  const fs::path dir = ctx.props.work_dir;
  auto one = [&](OcrLibrary* library, int page) {
    if (!library) return;
    const fs::path layer = dir / ("srch_pdf_layer" + std::to_string(page + 1) + ".pdf");
    const int32_t bitmap = library->load_page(view, page);
    if (bitmap == 0) return;
    library->recognise(bitmap, layer);
    library->free_bitmap(bitmap);
    library->clear_text();
    if (platform::fs::is_file(layer)) layers[static_cast<size_t>(page)] = layer;
  };
  const int count = static_cast<int>(pages.size());
  std::shared_ptr<OcrPool> pool = count > 1 ? engines.pool() : nullptr;
  if (pool && pool->size() > 1) {
    pool->run({count,
               [&](int i, int lane) -> std::optional<fs::path> {
                 one(engines.lane_library(lane), pages[static_cast<size_t>(i)]);
                 return std::nullopt;
               },
               [&](int i) { ctx.notice(page_notice(pages[static_cast<size_t>(i)] + 1, count)); },
               [](int, OcrPool::Item) { return true; }});
  } else {
    for (int page : pages) {
      ctx.notice(page_notice(page + 1, static_cast<int>(layers.size())));
      one(engines.library(), page);
    }
  }
  ctx.clear_notice();
}

// A filed PDF keeps its own pages: the text recognised on the pages that
// show none is laid over them, invisibly, and everything else the file
// holds stays as it came. The text layers kept when the document was read
// at filing are used; only the pages without one are recognised now. A PDF
// that cannot be written back as it came (encrypted, damaged) keeps its raw
// copy untouched, with an "E" event.
void layer_original(records::RoomContext& ctx, OcrEngines& engines, int64_t nId, const fs::path& kept) {
  records::MainProps& props = ctx.props;
  const fs::path original = props.work_dir / "srch_pdf_original.pdf";
  const fs::path pdf = props.work_dir / kSearchablePdfFile;
  const fs::path load_file = props.load_file;
  props.load_file = original;
  const bool have_raw = records::unzip_kvr(ctx, nId);
  props.load_file = load_file;
  auto done = [&] {
    platform::fs::erase_file(original);
    platform::fs::erase_file(pdf);
    platform::fs::erase_file(props.temp_file);
  };
  auto keep = [&](const std::string& why) {
    ctx.event(ctx.fileroom_proper(), "E",
              "The PDF of document ID=" + std::to_string(nId) + " is kept as it came, without a text layer: " + why + ".",
              0);
    done();
  };
  if (!have_raw) return done();
  const platform::pdf::PdfPages info = platform::pdf::inspect(original);
  if (!info.error.empty()) return keep(info.error);
  std::vector<int> wanted;
  for (int p = 0; p < info.count; ++p)
    if (!info.has_text[static_cast<size_t>(p)]) wanted.push_back(p);
  if (wanted.empty()) return done();  // every page shows its text already

  platform::fs::erase_file(props.temp_file);
  if (!records::unzip_kvv(ctx, nId)) return done();
  OcrLibrary* library = engines.library();
  const int view_pages = library ? library->page_count(props.temp_file) : 0;
  if (view_pages != info.count)
    return keep("its view has " + std::to_string(view_pages) + " pages, the PDF " + std::to_string(info.count));

  std::vector<fs::path> layers(static_cast<size_t>(info.count));
  std::vector<int> unread;
  for (int p : wanted) {
    const fs::path k = kept.empty() ? fs::path() : text_layer_file(kept, p);
    if (!k.empty() && platform::fs::is_file(k))
      layers[static_cast<size_t>(p)] = k;
    else
      unread.push_back(p);
  }
  if (!unread.empty()) recognise_layers(ctx, engines, props.temp_file, unread, layers);
  if (std::none_of(layers.begin(), layers.end(), [](const fs::path& l) { return !l.empty(); })) return done();
  if (std::string err = platform::pdf::lay_text_over(original, layers, pdf); !err.empty()) return keep(err);
  records::ss_createkvz(ctx, pdf, props.temp_file, nId);
  for (const fs::path& l : layers)
    if (!l.empty() && l.parent_path() == props.work_dir) platform::fs::erase_file(l);
  done();
}

}  // namespace

fs::path kept_layers_dir(const records::RoomContext& ctx, int64_t id) {
  const std::string room = records::upper(ctx.room.path_text());
  char key[17];
  std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(room));
  return ctx.props.prog_dir / std::string(kKeptLayersFolder) / key / std::to_string(id);
}

std::string make_srch_pdf(records::RoomContext& ctx, OcrEngines& engines, int64_t nId) {
  records::MainProps& props = ctx.props;
  const fs::path pdf = props.work_dir / kSearchablePdfFile;
  platform::fs::erase_file(pdf);
  OcrLibrary* library = engines.library();
  if (engines.ocr_engine() != 2 || !library) return {};
  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (!imagedata) return {};
  const std::optional<uint32_t> recno = find_row(*imagedata, nId);
  if (!recno) return {};
  const fs::path kept = kept_layers_dir(ctx, nId);
  const std::string docname = records::field_text(imagedata->read(*recno), "docname");
  if (records::upper(fs::path(records::trim(docname)).extension().string()) == ".PDF") {
    layer_original(ctx, engines, nId, kept);
    std::error_code ec;
    fs::remove_all(kept, ec);
    return {};
  }
  platform::fs::erase_file(props.temp_file);
  if (!records::unzip_kvv(ctx, nId)) return {};

  library->clear_text();
  const int count = library->page_count(props.temp_file);
  std::shared_ptr<OcrPool> pool = count > 1 ? engines.pool() : nullptr;
  if (pool && pool->size() > 1) {
    pooled_pdf(ctx, engines, *pool, count, pdf);
  } else if (count > 0 && library->begin_pdf(pdf).empty()) {
    int written = 0;
    for (int p = 1; p <= count; ++p) {
      ctx.notice(page_notice(p, count));
      if (add_page(*library, props.temp_file, p - 1)) ++written;
    }
    ctx.clear_notice();
    // A file with no page is no document: it is dropped, not stored.
    if (!library->end_pdf().empty() || written == 0) platform::fs::erase_file(pdf);
  }
  if (!fs::exists(pdf)) {
    platform::fs::erase_file(props.temp_file);
    return {};
  }
  if (records::ss_createkvz(ctx, pdf, props.temp_file, nId)) {
    if (records::upper(fs::path(docname).extension().string()) != ".PDF") {
      imagedata->replace(*recno, {{"docname", records::trim(fs::path(docname).stem().string()) + ".pdf"}});
    }
  }
  platform::fs::erase_file(pdf);
  platform::fs::erase_file(props.temp_file);
  return {};
}

records::LaterDocumentWork srch_pdf_work(OcrEngines& engines) {
  return [&engines](records::RoomContext& ctx, uint32_t, int64_t id, const records::LaterRow&) {
    return make_srch_pdf(ctx, engines, id);
  };
}

}  // namespace imaging
