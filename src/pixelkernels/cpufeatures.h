#pragma once

// Processor features and the choice between the forms of a pixel kernel.
//
// Many kernels exist in two or three forms: a portable integer form, an "MMX" form and, for a
// few, an "SSE" form. The forms do not always give the same pixels (the MMX arithmetic of some
// kernels rounds differently, by design), so the choice is about results, not only speed:
//
//   - The MMX form of a kernel is defined by its per-lane arithmetic. It is written with SSE2
//     intrinsics on __m128i (SSE2 is part of every x86-64 processor; no __m64 registers, no
//     emms), computing exactly the 16-bit-lane arithmetic of the MMX instructions it stands for
//     (pmullw = _mm_mullo_epi16, psrlw = _mm_srli_epi16, paddb = _mm_add_epi8,
//     packuswb = _mm_packus_epi16, pmulhuw = _mm_mulhi_epu16, ...), and every such kernel has a
//     scalar reference of the same arithmetic, kept next to it and tested against it bit for
//     bit. The portable form is kept as well.
//   - A dispatcher keys on these result semantics: when mmxKernelsAllowed() it produces the
//     MMX-form results (the SIMD code where it exists, the scalar reference otherwise), when not
//     it produces the portable results. The same holds for SSE forms and sseKernelsAllowed().
//   - On processors other than x86 the feature record has no bits; there the gates alone decide
//     and the MMX and SSE results come from the scalar references, so every build draws the
//     same pictures.
//   - The choice is made once per call, before the kernel runs over the rectangle; kernels
//     never test features per pixel. Where a case has an opacity, the dispatcher first splits
//     on it (opacity < 255, signed: the opacity pair; otherwise the opaque pair), then chooses
//     the form within the pair.
//
// The gates are 1 for the whole run of the player; tests and benchmarks change them with
// ScopedKernelGates to run both forms on one machine.

#include <cstdint>

namespace kelp::util {

enum CpuFeature : uint32_t {
    FeatureMmx = 1,
    FeatureSse = 2,
    FeatureSse2 = 4,
    FeatureAvx = 8,
    FeatureAvx2 = 16,
};

struct CpuFeatures {
    char vendor[13] = {};   // leaf 0 EBX, EDX, ECX; all zero without the identification
    uint8_t family = 0;     // the family field of leaf 1 when above 4, else 4
    uint8_t hasCpuid = 0;   // 1 when the identification instruction exists
    uint32_t signature = 0; // leaf 1 EAX (0 when leaf 0 reports no further leaves)
    uint32_t featureEcx = 0;
    uint32_t featureEdx = 0;
    uint32_t maxLeaf = 0;     // leaf 0 EAX: the highest standard leaf
    uint32_t extendedEbx = 0; // leaf 7 sub-leaf 0 EBX (0 when maxLeaf < 7)
    uint32_t xcr0 = 0;        // low half of XCR0, read only when the OS has enabled XSAVE
    uint32_t cpuBits = 0;     // CpuFeature bits the processor reports
    uint32_t osBits = 0;      // CpuFeature bits whose register state the OS supports
    uint32_t usableBits = 0;  // cpuBits & osBits: the only field the rest of the system reads

    // Whether the operating system lets the instructions of one feature bit run.
    using OsProbe = bool (*)(const CpuFeatures& record, uint32_t bit);

    // Detects this processor.
    CpuFeatures();
    // A record with every field zero, for tests that fill the identification by hand.
    struct Blank {};
    explicit CpuFeatures(Blank) {}

    // Fills vendor through xcr0 from the processor.
    static void detectCpuid(CpuFeatures& record);
    // False without the identification; bit 1 -> EDX 23, 2 -> EDX 25, 4 -> EDX 26,
    // 8 -> ECX 28, 16 -> leaf 7 EBX 5 (and AVX, ECX 28); any other value -> false.
    bool isCpuSupported(uint32_t bit) const;
    // MMX, SSE and SSE2 register state is always enabled by an x86-64 operating system; AVX
    // and AVX2 need the OS to have enabled XSAVE (ECX bit 27) and the XMM and YMM state (XCR0
    // bits 1 and 2). Any other value -> true.
    bool isOsSupported(uint32_t bit) const;
    // Sets cpuBits, osBits and usableBits from the identification fields: for bits 1, 2, 4, 8,
    // 16 in turn, a bit the processor reports goes into cpuBits and, when probe allows it, into
    // osBits. The probe runs only for bits the processor reports.
    void computeFeatureBits(OsProbe probe);
    static bool defaultOsProbe(const CpuFeatures& record, uint32_t bit);
};

// The record of this processor, built before main() and never changed.
extern const CpuFeatures cpuFeatures;

// The gates of every MMX and every SSE kernel (including the SSE span kernels and the SSE path
// of the mesh renderer): 1 from start to end of the player.
extern uint8_t useMmxKernels;
extern uint8_t useSseKernels;

// Whether dispatchers produce the MMX-form (SSE-form) results; see the rule above.
bool mmxKernelsAllowed();
bool sseKernelsAllowed();

// AVX2 forms of a few row kernels give the same bytes as their SSE2 forms; they only run faster.
// They run when this processor and its OS allow AVX2 and the gate is 1 (tests and benchmarks set
// it to 0 to time or check the SSE2 forms on the same machine). The choice is made per call.
extern uint8_t useAvx2Kernels;
bool avx2KernelsAllowed();

// Sets the AVX2 gate for its lifetime and restores the previous value.
class ScopedAvx2Gate {
public:
    explicit ScopedAvx2Gate(bool on) : saved_(useAvx2Kernels) { useAvx2Kernels = on ? 1 : 0; }
    ~ScopedAvx2Gate() { useAvx2Kernels = saved_; }
    ScopedAvx2Gate(const ScopedAvx2Gate&) = delete;
    ScopedAvx2Gate& operator=(const ScopedAvx2Gate&) = delete;

private:
    uint8_t saved_;
};

// Sets both gates for its lifetime and restores the previous values; for tests and benchmarks.
class ScopedKernelGates {
public:
    ScopedKernelGates(bool mmx, bool sse) : savedMmx_(useMmxKernels), savedSse_(useSseKernels) {
        useMmxKernels = mmx ? 1 : 0;
        useSseKernels = sse ? 1 : 0;
    }
    ~ScopedKernelGates() {
        useMmxKernels = savedMmx_;
        useSseKernels = savedSse_;
    }
    ScopedKernelGates(const ScopedKernelGates&) = delete;
    ScopedKernelGates& operator=(const ScopedKernelGates&) = delete;

private:
    uint8_t savedMmx_;
    uint8_t savedSse_;
};

} // namespace kelp::util
