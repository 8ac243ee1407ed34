#pragma once

#include "platform/vek/ioexception.h"

#include <functional>
#include <iconv.h>
#include <string>

namespace vektest {

// Code page 932 text as UTF-8, so that tests compare against the Japanese as written.
inline std::string cp932ToUtf8(const std::string& text) {
    iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return "<no iconv>";
    }
    std::string in = text;
    std::string out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t srcLeft = in.size();
    std::size_t dstLeft = out.size();
    std::size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        return "<not cp932>";
    }
    out.resize(out.size() - dstLeft);
    return out;
}

// The message of the vek::IOException that f raises, as UTF-8; "<no error>" when none.
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const vek::IOException& e) {
        return cp932ToUtf8(e.message());
    }
    return "<no error>";
}

} // namespace vektest
