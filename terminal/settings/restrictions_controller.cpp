/*
 * Turns the instrument list into one restriction row per product and settles edits left open on
 * mdParamInstrument. The fill first settles a pending edit, then walks mdInstrument by row number
 * and finds or appends each product by its code. The class keeps no state beyond the data module
 * reference; the rows live in the shared datasets.
 */
#include "terminal/settings/restrictions_controller.h"

#include "common/gbk.h"
#include "terminal/data/data_module.h"
#include "terminal/data/value_helpers.h"

namespace terminal {

namespace {

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

RestrictionsController::RestrictionsController(TdmData& data) : data_(data) {}

void RestrictionsController::Fill() {
  Dataset& instruments = data_.ds("mdInstrument");
  Dataset& params = data_.ds("mdParamInstrument");
  // The loop below opens edits of its own on the same dataset, so an edit left open has to be
  // posted or cancelled first.
  PostPending();
  const int id_field = instruments.field_index("InstrumentID");
  const int name_field = instruments.field_index("InstrumentName");
  const int exchange_field = instruments.field_index("ExchangeID");
  instruments.disable_controls();
  params.disable_controls();
  for (int row = 0; row < instruments.record_count(); ++row) {
    const std::string code = ProductOfInstrument(instruments.display_text_at(row, id_field));
    // The name is cut as the code is, on its GBK bytes.
    const std::string name =
        gbk_to_utf8(ProductOfInstrument(utf8_to_gbk(instruments.display_text_at(row, name_field))));
    const std::string exchange = instruments.display_text_at(row, exchange_field);
    const bool spread = contains(code, "SP");
    if (code.empty() || (spread && (contains(name, "跨") || contains(name, "SP")))) continue;
    // Instruments that cut to the same code share a row: the first appends it, later ones find it
    // and overwrite name and exchange.
    if (params.locate("InstrumentID", Value(code))) {
      params.edit();
    } else {
      params.append();
      params.set_value("NotAllowTrade", Value(false));
      params.set_value("NotAllowWithPosition", Value(int64_t{0}));
    }
    params.set_value("InstrumentID", Value(code));
    params.set_value("InstrumentName", Value(name));
    params.set_value("ExchangeID", Value(exchange));
    if (spread) params.set_value("NotAllowTrade", Value(true));
    // A refused row is cancelled so the next pass does not start inside its edit.
    if (!params.post()) params.cancel();
  }
  params.enable_controls();
  instruments.enable_controls();
}

bool RestrictionsController::PostPending() {
  Dataset& params = data_.ds("mdParamInstrument");
  if (params.state() == Dataset::State::kBrowse) return true;
  if (params.post()) return true;
  params.cancel();
  return false;
}

}  // namespace terminal
