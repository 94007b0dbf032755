// libcurl, opened when the program first uses it rather than when it starts.
//
// Linked the usual way, libcurl and the dozen libraries it brings (TLS, LDAP,
// SSH, SASL, ...) are loaded and relocated before main runs, about 12 ms that
// every start pays before the window can show. The program calls only the
// functions below; each is defined here under libcurl's own name, so no caller
// changes, and forwards to the real one, which the first call looks up.
//
// When libcurl cannot be opened, every call fails the way libcurl reports an
// initialisation failure, and the HTTP clients turn that into their usual errors.
#define CURL_DISABLE_TYPECHECK  // the variadic functions are defined here, not called
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";  // the ABI's name since curl 7.16

struct CurlFunctions {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_header) easy_header = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_setopt) multi_setopt = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  bool loaded = false;
};

template <class Function>
bool look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

CurlFunctions load() {
  CurlFunctions f;
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) return f;
  // The library stays open for the life of the process.
  f.loaded =
      look_up(library, "curl_global_init", f.global_init) && look_up(library, "curl_easy_init", f.easy_init) &&
      look_up(library, "curl_easy_setopt", f.easy_setopt) && look_up(library, "curl_easy_perform", f.easy_perform) &&
      look_up(library, "curl_easy_getinfo", f.easy_getinfo) && look_up(library, "curl_easy_reset", f.easy_reset) &&
      look_up(library, "curl_easy_cleanup", f.easy_cleanup) &&
      look_up(library, "curl_easy_strerror", f.easy_strerror) && look_up(library, "curl_easy_header", f.easy_header) &&
      look_up(library, "curl_url", f.url) && look_up(library, "curl_url_set", f.url_set) &&
      look_up(library, "curl_url_get", f.url_get) && look_up(library, "curl_url_cleanup", f.url_cleanup) &&
      look_up(library, "curl_free", f.free) && look_up(library, "curl_slist_append", f.slist_append) &&
      look_up(library, "curl_slist_free_all", f.slist_free_all) &&
      look_up(library, "curl_version_info", f.version_info) && look_up(library, "curl_multi_init", f.multi_init) &&
      look_up(library, "curl_multi_setopt", f.multi_setopt) &&
      look_up(library, "curl_multi_add_handle", f.multi_add_handle) &&
      look_up(library, "curl_multi_remove_handle", f.multi_remove_handle) &&
      look_up(library, "curl_multi_perform", f.multi_perform) && look_up(library, "curl_multi_poll", f.multi_poll) &&
      look_up(library, "curl_multi_wakeup", f.multi_wakeup) &&
      look_up(library, "curl_multi_info_read", f.multi_info_read) &&
      look_up(library, "curl_multi_cleanup", f.multi_cleanup);
  return f;
}

const CurlFunctions& curl() {
  static const CurlFunctions functions = load();
  return functions;
}

// An option's one argument, read by the type its number says (curl's own rule);
// function pointers travel as object pointers, as libcurl itself reads them.
template <class Handle, class Option, class Setter, class Failure>
Failure set_option(Setter setter, Handle* handle, Option option, va_list args, Failure failure) {
  if (!setter) return failure;
  if (option < CURLOPTTYPE_OBJECTPOINT) return setter(handle, option, va_arg(args, long));
  if (option < CURLOPTTYPE_OFF_T || option >= CURLOPTTYPE_BLOB) return setter(handle, option, va_arg(args, void*));
  return setter(handle, option, va_arg(args, curl_off_t));
}

}  // namespace

// libcurl's own declarations put an enum before the `...`; clang warns about
// va_start after a promoted parameter, which every ABI we build for passes as an int.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) { return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl().loaded ? curl().easy_init() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode result = set_option(curl().easy_setopt, handle, option, args, CURLE_FAILED_INIT);
  va_end(args);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) { return curl().loaded ? curl().easy_perform(handle) : CURLE_FAILED_INIT; }

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* place = va_arg(args, void*);  // every query answers through one pointer
  va_end(args);
  return curl().easy_getinfo(handle, info, place);
}

void curl_easy_reset(CURL* handle) {
  if (curl().loaded) curl().easy_reset(handle);
}

void curl_easy_cleanup(CURL* handle) {
  if (curl().loaded) curl().easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return curl().loaded ? curl().easy_strerror(code) : "libcurl (libcurl.so.4) cannot be loaded";
}

CURLHcode curl_easy_header(CURL* handle, const char* name, size_t index, unsigned int origin, int request,
                           curl_header** header) {
  return curl().loaded ? curl().easy_header(handle, name, index, origin, request, header) : CURLHE_NOT_BUILT_IN;
}

CURLU* curl_url() { return curl().loaded ? curl().url() : nullptr; }

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  return curl().loaded ? curl().url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  return curl().loaded ? curl().url_get(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* url) {
  if (curl().loaded) curl().url_cleanup(url);
}

void curl_free(void* memory) {
  if (curl().loaded) curl().free(memory);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl().loaded) curl().slist_free_all(list);
}

curl_version_info_data* curl_version_info(CURLversion version) {
  return curl().loaded ? curl().version_info(version) : nullptr;
}

CURLM* curl_multi_init() { return curl().loaded ? curl().multi_init() : nullptr; }

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLMcode result = set_option(curl().multi_setopt, multi, option, args, CURLM_INTERNAL_ERROR);
  va_end(args);
  return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return curl().loaded ? curl().multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return curl().loaded ? curl().multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return curl().loaded ? curl().multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_count, int timeout_ms, int* ready) {
  return curl().loaded ? curl().multi_poll(multi, extra_fds, extra_count, timeout_ms, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) { return curl().loaded ? curl().multi_wakeup(multi) : CURLM_INTERNAL_ERROR; }

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return curl().loaded ? curl().multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return curl().loaded ? curl().multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
