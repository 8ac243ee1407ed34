/*
 * Shared platform behaviour. Attaching an application registers the platform's pump with that
 * application's main loop, the arguments come from the process-wide list, and the single-instance
 * guard is taken at most once.
 */
#include "platform/frame/appplatformbase.h"

#include "platform/resources/modulepath.h"

namespace kelp::core {

void AppPlatformBase::attachApp(App& app) {
    app_ = &app;
    app.getMainLoop().addTimeWaitObject(&pump_);
}

unsigned AppPlatformBase::argumentCount() const {
    return commandLineArgumentCount();
}

std::string AppPlatformBase::argument(unsigned index) const {
    return commandLineArgument(index);
}

bool AppPlatformBase::createInstanceMutex(const char* name) {
    // A guard already held counts as success, with no second acquire.
    if (instanceLock_.isHeld()) {
        return true;
    }
    const std::string lockName = name != nullptr ? std::string(name) : kelp::getModulePath();
    // An empty name, as when the module path cannot be read, lets the program run unguarded.
    if (lockName.empty()) {
        return true;
    }
    // Only a guard held by another process refuses to run; every other result counts as success.
    return instanceLock_.acquire(lockName) != InstanceLock::Result::HeldElsewhere;
}

} // namespace kelp::core
