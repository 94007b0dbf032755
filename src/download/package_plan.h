#pragma once
// Plans measured against the package on the server: a fresh plan from the
// answer to the size request, and whether a saved plan still fits that answer.

#include <filesystem>
#include <string>

#include "download/download_meta.h"
#include "download/package_version.h"
#include "util/result.h"

namespace launcher::download {

// A fresh plan for the version the size request found, keeping its validator;
// fails before anything is built when the volume cannot hold the archive.
util::Result<DownloadMeta> plan_for_version(const std::string& url, const PackageVersion& version,
                                            const std::filesystem::path& zip_path);

// Whether a saved plan describes the version the size request found: the same
// size, and validators that agree where both are known.
bool plan_fits_version(const DownloadMeta& plan, const PackageVersion& version);

}  // namespace launcher::download
