#include "engine/windowswiring.h"

#include "engine/componentholder.h"
#include "enginecore/decoder.h"
#include "layers/screenarea.h"
#include "screen/screeninputcomponent.h"
#include "services/windows/inputstringwindow.h"
#include "services/windows/messagebox.h"

namespace nov {

void wireInGameWindows(ComponentHolder& holder) {
    InGameWindowComponents& windows = holder.windows;
    if (holder.inputRoot) {
        windows.messageBoxes = std::make_shared<MessageBoxFactoryRux>(holder.inputRoot.get());
    }
    if (holder.effects.screenArea && holder.variables && holder.decoder) {
        windows.inputString = std::make_shared<InputStringCmdExecutorRux>(
            holder.effects.screenArea.get(), *holder.variables);
        holder.decoder->registerExecutor(*windows.inputString);
    }
}

} // namespace nov
