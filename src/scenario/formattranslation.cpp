#include "scenario/formattranslation.h"

#include "platform/text/messagecatalog.h"

#include <cstring>
#include <optional>
#include <string>

namespace nov {

namespace {

// The next conversion of a format from p on, as the arguments it consumes ("*" fields, length
// modifier and conversion letter); p moves past it. An empty result at the end of the format;
// nullopt for a conversion that is not understood.
std::optional<std::string> nextConversion(const char*& p) {
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
            continue;
        }
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        std::string signature;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            ++p;
        }
        auto field = [&] {
            if (*p == '*') {
                signature += '*';
                ++p;
            }
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        };
        field();
        if (*p == '.') {
            ++p;
            field();
        }
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) {
            signature += *p++;
        }
        if (*p == '\0' || std::strchr("diouxXeEfFgGaAcspC", *p) == nullptr) {
            return std::nullopt;
        }
        char conversion = *p++;
        if (conversion == 'i') {
            conversion = 'd';
        }
        signature += conversion;
        return signature;
    }
    return std::string();
}

} // namespace

bool sameConversions(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (;;) {
        std::optional<std::string> x = nextConversion(a);
        std::optional<std::string> y = nextConversion(b);
        if (!x || !y || *x != *y) {
            return false;
        }
        if (x->empty()) {
            return true;
        }
    }
}

const char* translateFormat(const char* formatId) {
    const char* translated = kelp::MessageCatalog::translate(formatId);
    if (translated != nullptr && translated != formatId && sameConversions(formatId, translated)) {
        return translated;
    }
    return formatId;
}

} // namespace nov
