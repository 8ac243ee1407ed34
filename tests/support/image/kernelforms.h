#pragma once

#include "pixelkernels/cpufeatures.h"

#include <gtest/gtest.h>

namespace imagetest {

// The result semantics a test can ask the dispatchers for.
enum class KernelForm {
    Portable, // both gates off: portable results
    Mmx,      // MMX gate on, SSE gate off: MMX-form results
    Sse,      // both gates on (what the player runs): SSE-form results where they exist
};

inline const char* kernelFormName(KernelForm form) {
    switch (form) {
    case KernelForm::Portable:
        return "portable";
    case KernelForm::Mmx:
        return "mmx";
    case KernelForm::Sse:
        return "sse";
    }
    return "?";
}

// Sets the gates for one form while it lives.
class ScopedKernelForm {
public:
    explicit ScopedKernelForm(KernelForm form)
        : gates_(form != KernelForm::Portable, form == KernelForm::Sse) {}

private:
    kelp::util::ScopedKernelGates gates_;
};

// Runs body(form) once per form with the gates set for it and the form named in failures.
template <typename Body>
void forEachKernelForm(Body body) {
    for (KernelForm form : {KernelForm::Portable, KernelForm::Mmx, KernelForm::Sse}) {
        SCOPED_TRACE(kernelFormName(form));
        ScopedKernelForm scoped(form);
        body(form);
    }
}

} // namespace imagetest
