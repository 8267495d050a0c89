// What the installer would install from a package, read by the installer's own ZIP reader into a file
// system held in memory: the publisher signs only what the installer would install, and reviews exactly
// that list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A file or folder the installer would make below the install folder.
struct InstalledItem {
    std::string path; // "/" between names, UTF-8, as the installer spells it
    bool folder;
    std::uint64_t size; // of a file
};

// Extracts the package as the installer does, writing nothing. Raises EPackageSignatureError when it
// cannot be read, or with the installer's reason when the installer would refuse it.
std::vector<InstalledItem> ReadAsInstaller(const std::filesystem::path& package);

// The list as the publisher's tool prints it: a line naming the package and what it holds, then one line
// per file (its size, then its path) and per folder (its path and a "/"), in the order of their paths.
std::string InstallListing(const std::filesystem::path& package, const std::vector<InstalledItem>& items);
