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
// fails before anything is built when the volume cannot hold the package.
util::Result<DownloadMeta> plan_for_version(const std::string& url, const PackageVersion& version,
                                            const std::filesystem::path& zip_path);

// Which evidence tells one version of the package from another. The size is
// proof: another total is another version. A validator (ETag, Last-Modified) is
// only a hint: load-balanced back ends and CDN nodes serve the same bytes under
// validators of their own, some send one on HEAD and none on GET, and a redeploy
// of identical bytes gets a new one. With a configured digest, the finished
// file's digest is the proof, so validators are not held against the answers; a
// real change of the same size then fails the digest, and when answers had named
// another version the download starts anew once.
// Without a digest nothing else can tell a changed package of the same size, so
// the plan's validator is held against every answer that carries one of its kind.
//
// Whether another validator on an answer proves another version: only for a
// download without a configured digest.
bool validators_are_checked(const std::string& expected_sha256);

// Whether a saved plan describes the version the size request found for a new
// URL: the same size, and validators that agree where both are known. Here the
// validator is held even with a digest: a new URL whose server names another
// version most often comes with a new package and digest, and the plan cannot
// tell which digest it was made for.
bool plan_fits_version(const DownloadMeta& plan, const PackageVersion& version);

// Takes a saved plan over to the URL and version the size request found: the
// plan keeps that answer's validator, or none when it sent none (a validator the
// new server never sends would otherwise set every answer against the plan).
void adopt_version(DownloadMeta& plan, const std::string& url, const PackageVersion& version);

}  // namespace launcher::download
