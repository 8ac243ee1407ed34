#pragma once

// Test hook for the emulated system code page. The player fixes the code page at process start
// (environment variable QUAVEN_ACP); tests switch it to exercise the other code pages.
namespace kelp {

// Makes codePage (932, 950 or 65001) the system code page and returns the previous one.
// Any other number is ignored and only the current value is returned.
int setAcpForTesting(int codePage);

// Restores the previous system code page when it goes out of scope.
class ScopedAcpForTesting {
public:
    explicit ScopedAcpForTesting(int codePage) : previous_(setAcpForTesting(codePage)) {}
    ~ScopedAcpForTesting() { setAcpForTesting(previous_); }
    ScopedAcpForTesting(const ScopedAcpForTesting&) = delete;
    ScopedAcpForTesting& operator=(const ScopedAcpForTesting&) = delete;

private:
    int previous_;
};

} // namespace kelp
