#pragma once

// Translations used as printf formats. A catalogue translation whose conversions do not match
// its message id would read the arguments wrongly, so it is taken only when it consumes the
// same arguments in the same order; otherwise the id itself is the format.
namespace nov {

// Whether two printf formats consume the same arguments in the same order (the same
// conversions with the same length modifiers and the same "*" fields). Flags, widths and
// precisions written as digits may differ. A format with a conversion that is not understood
// ("%n" among them) matches nothing.
bool sameConversions(const char* a, const char* b);

// The catalogue's translation of formatId when it has the same conversions, else formatId.
const char* translateFormat(const char* formatId);

} // namespace nov
