/*
 * Reads the processor identification once into the const record cpuFeatures during static
 * initialisation and turns it into the answers the kernel dispatchers ask for. The constructor
 * runs detectCpuid first, which resets the identification fields and fills them from leaves 0, 1
 * and 7 and from XCR0. It then runs computeFeatureBits, which checks isCpuSupported and the OS
 * probe for each of the five feature bits. The ...Allowed functions combine usableBits with the
 * mutable gate bytes. On non-x86 builds the MMX and SSE gates decide alone, while AVX2 still needs
 * its usable bit.
 */
#include "pixelkernels/cpufeatures.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KELP_X86 1
#else
#define KELP_X86 0
#endif

namespace kelp::util {

namespace {

constexpr uint32_t kEcxOsXsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEdxMmx = 1u << 23;
constexpr uint32_t kEdxSse = 1u << 25;
constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;

#if KELP_X86
// Only the low 32 bits of XCR0 are kept; they hold the XMM and YMM state bits that isOsSupported
// tests. It is called only after leaf 1 reports OSXSAVE, because xgetbv faults when the OS has not
// enabled it.
uint32_t readXcr0() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
}
#endif

} // namespace

// Every field is reset before anything is read, so an early return leaves a consistent record.
// Without the instruction, hasCpuid is 0; with a leaf 0 that reports no leaf 1, only vendor and
// maxLeaf are set. Either way family is 4 and there are no feature bits.
void CpuFeatures::detectCpuid(CpuFeatures& record) {
    std::memset(record.vendor, 0, sizeof(record.vendor));
    record.family = 4;
    record.hasCpuid = 0;
    record.signature = 0;
    record.featureEcx = 0;
    record.featureEdx = 0;
    record.maxLeaf = 0;
    record.extendedEbx = 0;
    record.xcr0 = 0;
#if KELP_X86
    unsigned int eax, ebx, ecx, edx;
#if !defined(__x86_64__)
    // 32-bit processors: __get_cpuid_max makes the identification-flag toggle test and leaves
    // the vendor word untouched when the instruction does not exist.
    unsigned int vendorWord = 0;
    if (__get_cpuid_max(0, &vendorWord) == 0 && vendorWord == 0) {
        return;
    }
#endif
    record.hasCpuid = 1;
    // The vendor string comes in EBX, EDX, ECX order; the thirteenth byte stays zero from the
    // memset and ends the string.
    __cpuid(0, eax, ebx, ecx, edx);
    std::memcpy(record.vendor + 0, &ebx, 4);
    std::memcpy(record.vendor + 4, &edx, 4);
    std::memcpy(record.vendor + 8, &ecx, 4);
    record.maxLeaf = eax;
    if (eax < 1) {
        return;
    }
    __cpuid(1, eax, ebx, ecx, edx);
    record.signature = eax;
    record.featureEcx = ecx;
    record.featureEdx = edx;
    // Only the 4-bit base family is kept and values up to 4 are raised to 4: base family 6 stays
    // 6, 3 becomes 4.
    const uint8_t family = uint8_t((eax >> 8) & 15);
    record.family = family > 4 ? family : 4;
    if (ecx & kEcxOsXsave) {
        record.xcr0 = readXcr0();
    }
    // Without leaf 7, extendedEbx stays 0, so AVX2 reads as absent.
    if (record.maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        record.extendedEbx = ebx;
    }
#endif
}

bool CpuFeatures::isCpuSupported(uint32_t bit) const {
    if (!hasCpuid) {
        return false;
    }
    switch (bit) {
    case FeatureMmx:
        return (featureEdx & kEdxMmx) != 0;
    case FeatureSse:
        return (featureEdx & kEdxSse) != 0;
    case FeatureSse2:
        return (featureEdx & kEdxSse2) != 0;
    case FeatureAvx:
        return (featureEcx & kEcxAvx) != 0;
    case FeatureAvx2:
        // A processor reporting the AVX2 bit without the AVX bit still counts as lacking AVX2.
        return (featureEcx & kEcxAvx) != 0 && (extendedEbx & kLeaf7EbxAvx2) != 0;
    default:
        return false;
    }
}

bool CpuFeatures::isOsSupported(uint32_t bit) const {
    switch (bit) {
    case FeatureMmx:
    case FeatureSse:
    case FeatureSse2:
        return KELP_X86 != 0;
    case FeatureAvx:
    case FeatureAvx2:
        // XCR0 bits 1 and 2 must both be set, so (xcr0 & 6) has to equal 6, not just be nonzero.
        return (featureEcx & kEcxOsXsave) != 0 && (xcr0 & 6u) == 6u;
    default:
        return true;
    }
}

bool CpuFeatures::defaultOsProbe(const CpuFeatures& record, uint32_t bit) {
    return record.isOsSupported(bit);
}

void CpuFeatures::computeFeatureBits(OsProbe probe) {
    cpuBits = 0;
    osBits = 0;
    usableBits = 0;
    // Only bits the processor reports reach the probe, so osBits is always a subset of cpuBits and
    // usableBits ends up equal to osBits.
    for (uint32_t bit : {FeatureMmx, FeatureSse, FeatureSse2, FeatureAvx, FeatureAvx2}) {
        if (hasCpuid && isCpuSupported(bit)) {
            cpuBits |= bit;
            if (probe(*this, bit)) {
                osBits |= bit;
            }
        }
    }
    usableBits = cpuBits & osBits;
}

CpuFeatures::CpuFeatures() {
    detectCpuid(*this);
    computeFeatureBits(&defaultOsProbe);
}

const CpuFeatures cpuFeatures;

uint8_t useMmxKernels = 1;
uint8_t useSseKernels = 1;

bool mmxKernelsAllowed() {
    if (useMmxKernels == 0) {
        return false;
    }
    // On non-x86 builds usableBits is 0, so only the gate decides and the scalar references give
    // the MMX-form results.
    return KELP_X86 == 0 || (cpuFeatures.usableBits & FeatureMmx) != 0;
}

bool sseKernelsAllowed() {
    if (useSseKernels == 0) {
        return false;
    }
    return KELP_X86 == 0 || (cpuFeatures.usableBits & FeatureSse) != 0;
}

uint8_t useAvx2Kernels = 1;

bool avx2KernelsAllowed() {
    // Unlike the MMX and SSE gates, there is no non-x86 exception here: without the usable bit
    // this is false.
    return useAvx2Kernels != 0 && (cpuFeatures.usableBits & FeatureAvx2) != 0;
}

} // namespace kelp::util
