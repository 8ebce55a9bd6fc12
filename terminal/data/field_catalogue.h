// The field catalogue: every dataset of the terminal with its fields in order, their
// types, sizes, captions, display formats, hidden marks, bounds of typed input and the
// secrets that hold sealed values. The sample-account and copy-trading datasets derive
// from the order-account ones (mdOrder2, mdOrderGDS, mdTrade2, mdPosition2,
// mdTradingAccount2, mdAccountInfo2).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/data/dataset.h"

namespace terminal {

// The fields of a dataset of the catalogue; null for a name it does not hold.
const std::vector<FieldDef>* catalogue_fields(std::string_view dataset);
// Every dataset name of the catalogue, sorted.
std::vector<std::string> catalogue_datasets();
// An empty dataset of that name with the catalogue's fields; null for an unknown name.
std::unique_ptr<Dataset> make_catalogue_dataset(std::string_view name);

}  // namespace terminal
