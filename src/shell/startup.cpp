#include "shell/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/invoke.h"
#include "util/console.h"
#include "util/text.h"

namespace launcher::shell {
namespace {

constexpr std::size_t kDefinitionStackSize = 8 * 1024 * 1024;
constexpr int kFailureExitCode = 101;

[[noreturn]] void die(const std::string& line) {
  util::write_console(stderr, line + "\n");
  std::fflush(nullptr);
  std::_Exit(kFailureExitCode);
}

struct DefinitionJob {
  std::optional<AppDefinition> definition;
  std::optional<std::string> failure;
};

void* build_definition(void* data) {
  auto* job = static_cast<DefinitionJob*>(data);
  pthread_setname_np(pthread_self(), "app-definition");
  try {
    app_definition_entry(job->definition, embedded_page_files());
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

// Builds the application definition on a named thread with an 8 MiB stack and waits for it.
AppDefinition build_definition_on_own_thread() {
  DefinitionJob job;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  started = started && pthread_attr_setstacksize(&attr, kDefinitionStackSize) == 0 &&
            pthread_create(&thread, &attr, build_definition, &job) == 0;
  if (!started) die("fatal runtime error: unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (job.failure || !job.definition) {
    die("failed to create the generated application context: " + job.failure.value_or("no definition"));
  }
  return std::move(*job.definition);
}

}  // namespace

void run(ShellExtras extras) {
  ShellBuilder builder;  // 1. the shell's builder, default settings
  builder
      .url_opener(/*handle_link_clicks=*/true)             // 2. URL opener with link-click handling
      .native_dialogs()                                    // 3. native dialogs
      .file_system();                                      // 4. file-system access
  builder.manage(app::AppState{});                         // 5. the shared state, both slots empty
  builder.invoke_handler(&launcher::app::invoke_handler);  // 6. the command dispatcher
  builder.extras(std::move(extras));
  AppDefinition definition = build_definition_on_own_thread();  // 7.
  util::Error failure = builder.run(std::move(definition));     // 8. returns only on failure
  die("error while running the application: Error { message: " + util::debug_quote(failure.message) + " }");
}

}  // namespace launcher::shell
