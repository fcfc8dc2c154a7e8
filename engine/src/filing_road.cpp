/*
 * Connects the document import and incoming-file operations to a workstation. Each call builds a
 * new RoomContext, while the converter and other services are set up once and kept.
 */
#include "engine/event_log.h"
#include "engine/filing_road.h"

#include "records/room_context.h"
#include "filing/zolb_incoming.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"

using filing::import_docs;
using filing::zolb_incoming;
using records::MainProps;
using records::RoomContext;

namespace engine {

FilingRoad::FilingRoad(Workstation& ws, MainProps& props)
    : m_ws(ws), m_props(props), m_doc_print(std::make_unique<imaging::DocPrint>(ws.ui())) {
  services.convert_image = [this](RoomContext& ctx) { return imaging::convert_image(ctx, *m_doc_print); };
  services.converter_name = "LIBREOFFICE AND GHOSTSCRIPT";
  services.own_tables = &ws.own_tables();
}

// Defined here, where DocPrint is a complete type, as the unique_ptr needs to destroy it.
FilingRoad::~FilingRoad() = default;

// The stored callbacks capture this, so the FilingRoad must outlive every use of ops.
void FilingRoad::plug_into(CycleOperations& ops) {
  ops.import_docs = [this] { return import_docs(); };
  ops.zolb_incoming = [this](const std::string& fileroom) { zolb_incoming(fileroom); };
}

std::string FilingRoad::import_docs() {
  RoomContext ctx = room_context(m_ws, m_props);
  // The qualifier is needed: inside the class the plain name finds the member.
  return filing::import_docs(ctx, services);
}

void FilingRoad::zolb_incoming(const std::string& fileroom) {
  RoomContext ctx = room_context(m_ws, m_props);
  filing::zolb_incoming(ctx, fileroom);
}

}  // namespace engine
