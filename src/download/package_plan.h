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
// proof: another total is another version. Bytes are proof: an answer that
// delivers other bytes than the file holds for the same range is another
// version. A validator (ETag, Last-Modified) is only a hint: load-balanced back
// ends and CDN nodes serve the same bytes under validators of their own, some
// send one on HEAD and none on GET, and a redeploy of identical bytes gets a new
// one.
// With a configured digest, the finished file's digest is the proof, so
// validators are not held against the answers; a real change of the same size
// then fails the digest, and when answers had named another version the
// download starts anew once.
// Without a digest, an answer naming a validator not yet known for the plan is
// checked with bytes (validator_check.h): its chunk asks again for up to 64 KiB
// the plan records as written (right before its next byte when it can, the
// answer then going on with the chunk), and only the bytes of an answer that
// carries that validator speak for it. Equal bytes make the validator one of
// the plan's package for the rest of the plan; other bytes start the download
// anew once. While nothing of the package is on disk or on its way there, the
// validator is taken as the plan's (after one wait, so that answers of the
// plan's own validator under way come first). No byte of an answer whose
// validator is unknown is written before its check. Beyond what can be told
// without a digest: a change confined to bytes no check compared, and the first
// chunk of a server that names every answer anew, once other chunks' bytes came
// first (no written byte precedes it, and no answer repeats a validator).
//
// Whether another validator on an answer is checked with bytes: only for a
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
