#pragma once

#include "scenario/vm/type.h"
#include "scenario/vm/vmexception.h"

#include <functional>
#include <memory>
#include <string>

namespace quaven::test {

// A primitive type by id.
inline drovm::TypePtr prim(int id) {
    return std::make_shared<drovm::PrimitiveType>(id);
}

// The message of the VMException that f throws, or "(no error)".
inline std::string vmError(const std::function<void()>& f) {
    try {
        f();
    } catch (const drovm::VMException& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace quaven::test
