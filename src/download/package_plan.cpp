/*
 * Links plans to the answer of the size request. A fresh plan is built only after the volume check
 * passes. An existing plan is compared with the answer's size and preferred validator, and can
 * take them over.
 */
#include "download/package_plan.h"

#include "download/package_file.h"

namespace launcher::download {

util::Result<DownloadMeta> plan_for_version(const std::string& url, const PackageVersion& version,
                                            const std::filesystem::path& zip_path) {
  util::Status room = check_room_for_package(zip_path, version.size);
  if (!room) return util::failure_of(room);
  auto plan = new_download_meta(url, version.size, CHUNK_SIZE);
  if (!plan) return plan;
  // An empty preferred validator leaves the plan without one, so the key is left out of the resume
  // file.
  if (!version.validators.preferred().empty()) plan->validator = version.validators.preferred();
  return plan;
}

bool validators_are_checked(const std::string& expected_sha256) { return expected_sha256.empty(); }

bool plan_fits_version(const DownloadMeta& plan, const PackageVersion& version) {
  // A plan without a validator is compared as the empty string.
  return plan.total_size == version.size && matches_validator(plan.validator.value_or(""), version.validators);
}

void adopt_version(DownloadMeta& plan, const std::string& url, const PackageVersion& version) {
  plan.url = url;
  const std::string& validator = version.validators.preferred();
  plan.validator = validator.empty() ? std::nullopt : std::optional<std::string>(validator);
}

}  // namespace launcher::download
