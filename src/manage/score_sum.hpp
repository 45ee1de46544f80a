// Corrected item scores: their stored text and what each adds to the record's exact decimal total.
#pragma once

#include <boost/json/value.hpp>

#include <string>

#include "host/decimal_sum.hpp"

namespace grade::manage {

// An item score as it is stored: a string's content, a number in its shortest plain decimal form (8.50 reads
// "8.5", 1e3 reads "1000"), "true"/"false", empty text for null, an object or array as its JSON text.
std::string ItemScoreText(const boost::json::value& value);

// What an item score adds to the total: numbers and numeric strings their decimal value, true 1, anything
// else nothing.
void AddItemScore(DecimalSum& total, const boost::json::value& value);

}  // namespace grade::manage
