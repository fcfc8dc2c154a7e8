#pragma once
// The filing road on a real workstation: the view converter, the OCR reader
// and the cycle's task slots for the sweep and the customer step.

#include <memory>

#include "engine/cycle.h"
#include "filing/filing.h"
#include "records/main_props.h"
#include "engine/workstation.h"

namespace imaging {
class DocPrint;
}

namespace engine {

class FilingRoad {
 public:
  FilingRoad(Workstation& ws, records::MainProps& props);
  ~FilingRoad();
  FilingRoad(const FilingRoad&) = delete;
  FilingRoad& operator=(const FilingRoad&) = delete;

  // What the road calls; tests and the console may replace any of it.
  filing::FilingServices services;

  // Fills the cycle's `import_docs` and `zolb_incoming` slots; the road
  // must outlive the cycle.
  void plug_into(CycleOperations& ops);

  std::string import_docs();
  void zolb_incoming(const std::string& fileroom);

 private:
  Workstation& m_ws;
  records::MainProps& m_props;
  std::unique_ptr<imaging::DocPrint> m_doc_print;
};

}  // namespace engine
