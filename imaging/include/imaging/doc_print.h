#pragma once
// The document converter: a printable document (office files, PDF,
// PostScript and the other types the installed converter opens) rendered
// into a 1-bit 300-dpi multi-page TIFF, or into a PDF when the output name
// ends in ".pdf". LibreOffice turns office files into PDF, Ghostscript turns
// PDF into TIFF; both run as separate processes under a time limit.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

namespace imaging {

// The converter's name, as events about views that could not be made name it.
inline constexpr std::string_view kConverterName = "LibreOffice";

// What a file holds, judged by its first bytes against what its extension
// claims.
enum class DocumentKind { Unknown, Pdf, PostScript, Office, Text, Image };

// The kind a file of this extension must be for the converter to render it,
// checked against the file's content; Unknown when the extension is not one
// the converter opens or the content does not match it.
DocumentKind document_kind(const std::filesystem::path& file);

// The kind the extension calls for, content unseen; Unknown when the
// converter does not open that extension.
DocumentKind kind_by_extension(const std::filesystem::path& file);

// The converter's switches: "-b" bits per pixel, "-r" resolution as XxY,
// "-E" spreadsheet handling (0: the sheets as their print settings lay them
// out; 2: each sheet whole on one page).
struct ConverterOptions {
  int bits = 1;
  int dpi = 300;
  int sheets = -1;  // -1 when no "-E" was given
};
ConverterOptions parse_converter_options(const std::string& options);

// Renders `input` into `output` as the options say; "" on success, else why
// not (a page too large for a view names its size and the limit). The
// output comes into place whole (written under another name first).
std::string convert_document(const std::filesystem::path& input, const std::filesystem::path& output,
                             const std::string& options);
// `convert_document` as true on success.
bool run_converter(const std::filesystem::path& input, const std::filesystem::path& output,
                   const std::string& options);

// `why` with every quoted absolute path in it but `kept` naming `name`
// instead: the program's work copies of a document (and the converter's
// own renderings of it) are told to the user as the document itself.
std::string naming_document(const std::string& why, const std::filesystem::path& kept, const std::string& name);

class DocPrint {
 public:
  using Converter = std::function<bool(const std::filesystem::path& input, const std::filesystem::path& output,
                                       const std::string& options)>;

  // The real converter (`convert_document`), whose reasons for a failure
  // `failure` gives.
  explicit DocPrint(platform::Ui& ui);
  // `whole_files`: the converter puts its output in place only when it is
  // complete (true of run_converter), so nobody needs to wait for it to
  // stop growing.
  DocPrint(platform::Ui& ui, Converter converter, bool whole_files = true);

  // `convert_doc`: both paths absolute; `nbits` 1 when not given. True when
  // the converter reports success. An unprintable type shows a 10-second
  // box and gives false; the box names `shown_as` when given (the user's
  // document, where `tcInputFile` is the program's work copy of it).
  bool convert_doc(const std::filesystem::path& tcInputFile, const std::filesystem::path& tcOutputFile,
                   int nBits = 1, const std::filesystem::path& shown_as = {});
  bool convert_doc(const std::string& tcInputFile, const std::string& tcOutputFile, const std::string& nBits);

  // `isdocumentprintable`: ".rtf", ".pdf" and ".tiff" always; any other
  // type when the converter opens it and the content is of that type (a
  // missing file by its type alone).
  bool isdocumentprintable(const std::filesystem::path& m_szDocumentName) const;

  // The printer switch around a conversion. There are no printers to switch
  // here (the converter needs none), so the switch text names none and
  // putting a printer back is a no-op; the steps keep their order.
  std::string getprtrs();
  void putprint(const std::string& dflt);

  bool writes_whole_files() const { return m_whole_files; }

  // Why the last `convert_doc` failed, as the converter said, naming the
  // user's document; "" when it converted or the converter gave no reason.
  const std::string& failure() const { return m_failure; }

 private:
  using ReasonedConverter = std::function<bool(const std::filesystem::path& input,
                                               const std::filesystem::path& output, const std::string& options,
                                               std::string& why)>;
  platform::Ui& m_ui;
  ReasonedConverter m_converter;
  std::string m_failure;
  bool m_whole_files;
};

}  // namespace imaging
