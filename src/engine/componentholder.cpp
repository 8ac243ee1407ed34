#include "engine/componentholder.h"

#include "engine/audiowiring.h"
#include "engine/bitset.h"
#include "engine/calccmdexecutor.h"
#include "engine/decoder.h"
#include "engine/decodercmdexecutor.h"
#include "engine/execspeed.h"
#include "engine/execspeedcmdexecutor.h"
#include "engine/logtextcmdexecutor.h"
#include "engine/pausestate.h"
#include "engine/randomgenerator.h"
#include "engine/resourcecmdexecutor.h"
#include "engine/resourcereadchecklist.h"
#include "engine/runtimefilecheck.h"
#include "engine/waitcmdexecutor.h"
#include "platform/core/codepage.h"
#include "platform/core/log.h"
#include "platform/core/messagecatalog.h"
#include "platform/core/paths.h"
#include "platform/util/registrylocation.h"
#include "scenario/formattranslation.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/vmexception.h"

#include <cstdio>

namespace nov {

namespace {

void logUnsupported() {
    kelp::core::log(2, "%s", kelp::MessageCatalog::translate("Unsupported scenario file."));
}

} // namespace

ComponentHolder::~ComponentHolder() {
    // The reader outlives the list it marks.
    if (reader) {
        reader->attachReadCheckSet(nullptr);
    }
}

bool ComponentHolder::openScenario(const std::string& path, const std::string& systemName,
                                   std::int32_t compatibleVersion,
                                   std::int32_t highestExtensionVersion) {
    auto scenario = std::make_shared<QelReader>();
    if (!scenario->read(path)) {
        char message[1040];
        std::snprintf(message, sizeof message,
                      translateFormat("Cannot open the scenario file.\n[%s]"), path.c_str());
        kelp::core::log(2, "%s", message);
        return false;
    }
    reader = scenario;

    const QelReader* r = reader.get();
    if (QelReader::getOptionString("CODE_CMD_SYSTEM_NAME", r, "") != systemName ||
        QelReader::getOptionInt("CODE_CMD_COMPATIBLE_VER", 0, r) != compatibleVersion ||
        QelReader::getOptionInt("CODE_CMD_EXTENSION_VER", 0, r) > highestExtensionVersion) {
        logUnsupported();
        return false;
    }

    std::int32_t codePage = QelReader::getOptionInt("CodePage", 0, r);
    if (codePage != 0 && codePage != kelp::getAcp()) {
        char message[1024];
        std::snprintf(message, sizeof message,
                      translateFormat("Scenario file requires Code Page %d.\nThe current Code "
                                      "Page(ACP) in this computer is %d."),
                      static_cast<int>(codePage), kelp::getAcp());
        kelp::core::log(2, "%s", message);
        return false;
    }

    std::vector<std::string> missing =
        findMissingRuntimeFiles(reader->runtimeFiles(), reader->directory());
    if (!missing.empty() && !showRuntimeFileCheckPrompt(missing)) {
        return false;
    }
    return true;
}

std::string ComponentHolder::contextDirectory() const {
    if (!reader) {
        return {};
    }
    QelOptionMapPtr registry = QelReader::getOptionMap(reader.get(), "Registry");
    kelp::util::RegistryLocation location(QelOptionMap::getString("Manufacturer", registry, ""),
                                          QelOptionMap::getString("Application", registry, ""),
                                          QelOptionMap::getString("Category", registry, ""));
    std::int32_t type = QelReader::getOptionInt("ContextDirTypeDefault", 0, reader.get());
    if (type >= 1 && type <= 3) {
        location.defaultUserDataType = type;
    }
    location.baseDirectory = reader->directory();
    std::string directory = kelp::util::getUserDataDirectory(location);
    if (directory.empty()) {
        return reader->directory();
    }
    if (!kelp::hasTrailingSeparator(directory)) {
        directory += '/';
    }
    return directory;
}

std::string ComponentHolder::contextFileExtension() const {
    if (!reader) {
        return {};
    }
    QelOptionMapPtr root = reader->rootOption();
    return QelOptionMap::getString("ContextFileDotExtension", root, ".sdt");
}

bool ComponentHolder::wireComponents() {
    if (!reader) {
        return false;
    }
    pauseState = std::make_shared<PauseState>();
    try {
        variables = std::make_shared<VariableManager>(reader);
    } catch (const drovm::VMException&) {
        // Variable roots that name types the scenario does not have.
        logUnsupported();
        return false;
    }

    decoder = std::make_shared<Decoder>(reader, variables);
    pauseState->addListener(decoder.get());

    resourceReadCheckList = std::make_shared<ResourceReadCheckList>(reader);
    reader->attachReadCheckSet(resourceReadCheckList.get());

    decoderCmdExecutor = std::make_shared<DecoderCmdExecutor>();
    decoder->registerExecutor(*decoderCmdExecutor);

    randomGenerator = std::make_shared<RandomGenerator>();
    calcCmdExecutor = std::make_shared<CalcCmdExecutor>(variables, randomGenerator);
    decoder->registerExecutor(*calcCmdExecutor);

    resourceCmdExecutor = std::make_shared<ResourceCmdExecutor>(variables, resourceReadCheckList);
    decoder->registerExecutor(*resourceCmdExecutor);

    std::int32_t messageCount = QelReader::getOptionInt("CPM_COUNT", 0, reader.get());
    readMessages =
        std::make_shared<BitSet>(static_cast<std::uint32_t>(messageCount > 0 ? messageCount : 0));
    execSpeed = std::make_shared<ExecSpeed>(readMessages);
    execSpeedCmdExecutor = std::make_shared<ExecSpeedCmdExecutor>(execSpeed, variables);
    decoder->registerExecutor(*execSpeedCmdExecutor);

    textCmdExecutor = std::make_shared<LogTextCmdExecutor>();
    decoder->registerExecutor(*textCmdExecutor);

    waitCmdExecutor = std::make_shared<WaitCmdExecutor>(execSpeed);
    decoder->registerExecutor(*waitCmdExecutor);

    wireAudio(*this);

    wiringComplete = true;
    return true;
}

} // namespace nov
