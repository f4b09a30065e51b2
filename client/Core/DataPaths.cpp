/*
 * Chooses the assets folder by testing the local candidate first and then the one found from the
 * running executable. File system errors are taken through error codes and count as "not there".
 */
#include "Core/DataPaths.h"

#include <system_error>

namespace ROZUdeduz::Core {

namespace fs = std::filesystem;

namespace {

bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec) && !ec;
}

}  // namespace

fs::path installedAssetsFolder(const fs::path& executableDir) {
    if (executableDir.empty()) return {};
    // Normalised as text, without looking at the disk: /usr/bin gives /usr/share/orbitra/assets.
    return (executableDir / ".." / "share" / "orbitra" / "assets").lexically_normal();
}

AssetsFolder chooseAssetsFolder(const fs::path& localFolder, const fs::path& executableDir) {
    if (isDirectory(localFolder)) return {localFolder, true};
    const fs::path installed = installedAssetsFolder(executableDir);
    // An empty path, from an unknown executable folder, fails this test too.
    if (isDirectory(installed)) return {installed, true};
    return {localFolder, false};
}

fs::path executableDirectory() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !executable.is_absolute()) return {};
    return executable.parent_path();
}

AssetsFolder findAssetsFolder() { return chooseAssetsFolder(LOCAL_ASSETS_FOLDER, executableDirectory()); }

}  // namespace ROZUdeduz::Core
