// Small value helpers of the views: the tolerant float comparison, the product code of
// an instrument id and the conversions of cell values (QVariant) to numbers.
#pragma once

#include <QVariant>
#include <optional>
#include <string>
#include <string_view>

// |b - a| < 0.00001, compared in extended precision.
bool FloatEqual(double a, double b);

// The product code of an instrument id (bytes up to the first NUL): the whole id when it
// has at most 4 bytes; else the bytes before index length-4 when that byte is a digit;
// else before index length-3 when that one is; else empty. rb1605 -> rb, SR605 -> SR.
std::string ProductOfInstrument(std::string_view instrument_id);

// The variant's text form parsed as a number in the C locale (blanks around it allowed):
// 0 when the text is empty (a null variant too); nullopt when it is no number.
std::optional<double> VarToFloat(const QVariant& value);
std::optional<int> VarToInt(const QVariant& value);
// VarToFloat, with 0 for a text that is no number.
double VarToFloatDef(const QVariant& value);
