/*
 * Keeps the single ProgramState and StartupState as function-local statics, and fills the settings
 * and the folders taken from them at start.
 */
#include "core/program_state.h"

namespace vcx {

ProgramState& programState() {
    static ProgramState state;
    return state;
}

void loadProgramSettings(const SettingsEnvironment& env) {
    ProgramState& ps = programState();
    loadAppSettings(appSettings(), workingFolders(), env);
    ps.toolPaths = workingFolders();
    ps.dataFolder = dataFolder(env) + u'/';
    ps.referenceLogFile.clear();
}

StartupState& startupState() {
    static StartupState state;
    return state;
}

} // namespace vcx
