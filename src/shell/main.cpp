// Process entry of the launcher: start-up does everything and never returns.
#include "shell/startup.h"

int main() { launcher::shell::run(); }
