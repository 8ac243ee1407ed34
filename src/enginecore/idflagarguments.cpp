/*
 * Parses the id-and-flag argument lists that several commands share.
 */
#include "enginecore/idflagarguments.h"

namespace nov {

// Missing tags leave the id empty and the flag at flagDefault; a repeated tag keeps its last
// value.
IdFlagArguments readIdFlagArguments(CodeReader& code, bool flagDefault) {
    IdFlagArguments a;
    a.flag = flagDefault;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            a.id = code.evaluateInt();
        } else if (tag == 1) {
            a.flag = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    return a;
}

} // namespace nov
