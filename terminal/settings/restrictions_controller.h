// RestrictionsController: the per-product trading restrictions (mdParamInstrument) that
// the order insert enforces, one row per product: filled from the instrument list and
// posted when the user leaves the grid or closes the window.
//
// GUI thread only.
#pragma once

class TdmData;

namespace terminal {

class RestrictionsController {
 public:
  explicit RestrictionsController(TdmData& data);

  // Adds every product of mdInstrument that has no row yet (code and name through
  // ProductOfInstrument, with the instrument's exchange) with trading allowed and no
  // position limit; a product already listed keeps its restrictions and gets the current
  // name and exchange. A product whose code contains "SP" is a spread: skipped when its
  // name contains "跨" or "SP", else listed (or kept) with trading not allowed.
  // mdInstrument's cursor stays where it was.
  void Fill();
  // Posts a pending edit of mdParamInstrument; false when the post was refused (the
  // edit is then cancelled).
  bool PostPending();

 private:
  TdmData& data_;
};

}  // namespace terminal
