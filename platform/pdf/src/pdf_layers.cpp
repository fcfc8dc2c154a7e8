#define POINTERHOLDER_TRANSITION 4
#include "platform/pdf/pdf_layers.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <memory>
#include <set>

namespace platform::pdf {

namespace fs = std::filesystem;

namespace {

// Opens a PDF that can be written back as it is: not encrypted, and with a
// cross-reference table that finds its objects (a file whose objects had to
// be found by scanning it may already have lost some). Slips that readers
// pass over (a missing "endobj") are no damage. Throws with the reason
// otherwise.
std::unique_ptr<QPDF> open_as_it_is(const fs::path& file) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->setAttemptRecovery(false);
  try {
    q->processFile(file.c_str());
  } catch (const QPDFExc& e) {
    throw std::runtime_error(std::string("the PDF is damaged (") + e.getMessageDetail() + ")");
  }
  if (q->isEncrypted()) throw std::runtime_error("the PDF is encrypted");
  QPDFPageDocumentHelper(*q).getAllPages();
  return q;
}

// Sees whether a content stream shows text (any text-showing operator).
class TextFinder : public QPDFObjectHandle::ParserCallbacks {
 public:
  bool found = false;
  void handleObject(QPDFObjectHandle obj) override {
    if (!obj.isOperator()) return;
    const std::string op = obj.getOperatorValue();
    if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
      found = true;
      terminateParsing();
    }
  }
  void handleEOF() override {}
};

bool shows_text(QPDFPageObjectHelper& page) {
  TextFinder finder;
  page.parseContents(&finder);
  if (finder.found) return true;
  bool in_form = false;
  page.forEachFormXObject(true, [&](QPDFObjectHandle& form, QPDFObjectHandle&, std::string const&) {
    if (in_form) return;
    TextFinder f;
    QPDFPageObjectHelper(form).parseContents(&f);
    in_form = f.found;
  });
  return in_form;
}

}  // namespace

PdfPages inspect(const fs::path& pdf) {
  PdfPages r;
  try {
    std::unique_ptr<QPDF> q = open_as_it_is(pdf);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*q).getAllPages()) {
      ++r.count;
      r.has_text.push_back(shows_text(page));
    }
  } catch (const std::exception& e) {
    r = PdfPages{};
    r.error = e.what();
    if (r.error.empty()) r.error = "the PDF cannot be read";
  }
  return r;
}

std::string lay_text_over(const fs::path& original, const std::vector<fs::path>& layers, const fs::path& out) {
  const fs::path tmp = out.string() + ".tmp";
  try {
    std::unique_ptr<QPDF> q = open_as_it_is(original);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*q).getAllPages();
    if (layers.size() != pages.size())
      return "the PDF has " + std::to_string(pages.size()) + " pages, its text " + std::to_string(layers.size());
    // The layers' files stay open until the result is written: their
    // objects are copied from them as it is written.
    std::vector<std::unique_ptr<QPDF>> sources;
    for (size_t i = 0; i < pages.size(); ++i) {
      if (layers[i].empty()) continue;
      auto src = std::make_unique<QPDF>();
      src->setSuppressWarnings(true);
      src->processFile(layers[i].c_str());
      std::vector<QPDFPageObjectHelper> lp = QPDFPageDocumentHelper(*src).getAllPages();
      if (lp.empty()) return "the text layer of page " + std::to_string(i + 1) + " has no page";
      QPDFObjectHandle form = q->copyForeignObject(lp.front().getFormXObjectForPage());
      QPDFPageObjectHelper& page = pages[i];
      QPDFObjectHandle resources = page.getAttribute("/Resources", true);
      if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
      }
      QPDFObjectHandle xobjects = resources.getKey("/XObject");
      if (!xobjects.isDictionary()) {
        xobjects = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
      }
      int suffix = 0;
      const std::string name = resources.getUniqueResourceName("/QanText", suffix);
      xobjects.replaceKey(name, form);
      const std::string place =
          page.placeFormXObject(form, name, page.getMediaBox().getArrayAsRectangle(), true, true, true);
      // The page's own drawing is closed off first, so that whatever state
      // it leaves does not move the text.
      page.addPageContents(QPDFObjectHandle::newStream(q.get(), "q\n"), true);
      page.addPageContents(QPDFObjectHandle::newStream(q.get(), "\nQ\nq\n" + place + "\nQ\n"), false);
      sources.push_back(std::move(src));
    }
    QPDFWriter w(*q, tmp.c_str());
    w.setStreamDataMode(qpdf_s_preserve);
    w.write();
  } catch (const std::exception& e) {
    std::remove(tmp.c_str());
    return e.what();
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::remove(tmp.c_str());
    return "cannot write \"" + out.string() + "\"";
  }
  return "";
}

}  // namespace platform::pdf
