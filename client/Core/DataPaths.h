#pragma once

// Where the client finds its read-only data files (wallpaper, fonts, sounds).
//
// A development run, from the build folder or the source tree, has `./assets` in its working
// directory and reads from there, as the client always has. An installed client (`cmake --install`
// or the .deb) has no such folder where a player starts it; it reads the folder installed beside
// its executable instead: <prefix>/bin/orbitra reads <prefix>/share/orbitra/assets, whatever the
// working directory. std::filesystem only (no SDL); no function throws.
#include <filesystem>

namespace ROZUdeduz::Core {

// The assets folder of a development run, relative to the working directory.
inline const std::filesystem::path LOCAL_ASSETS_FOLDER{"./assets"};

struct AssetsFolder {
    std::filesystem::path path;  // the folder to read the assets from
    bool found = false;          // false: no candidate exists, and `path` is the local folder
};

// The installed assets folder of an executable kept in `executableDir`:
// <executableDir>/../share/orbitra/assets, normalised. Empty when `executableDir` is empty.
std::filesystem::path installedAssetsFolder(const std::filesystem::path& executableDir);

// `localFolder` when it is a directory; otherwise the installed folder of `executableDir` when that
// is one; otherwise `localFolder`, not found (every asset load then reports its own missing file).
AssetsFolder chooseAssetsFolder(const std::filesystem::path& localFolder, const std::filesystem::path& executableDir);

// The folder that holds the running executable (from /proc/self/exe, links resolved); empty when
// it cannot be read.
std::filesystem::path executableDirectory();

// chooseAssetsFolder(LOCAL_ASSETS_FOLDER, executableDirectory()): the running client's choice.
AssetsFolder findAssetsFolder();

}  // namespace ROZUdeduz::Core
