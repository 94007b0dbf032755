#pragma once
// Whether a symbolic link of a package stays inside the game folder.

#include <span>
#include <string>

#include "installer/target_tree.h"

namespace launcher::installer {

// Follows the link's text from the link's folder as the system would, through
// the package's other links, and tells whether it stays inside `root` (the
// parts of the folder that becomes the game folder: the package's root, or its
// single top folder that is lifted up). An absolute text, a ".." above `root`,
// and a ".." after a part that the package does not make a folder (whatever
// else may stand there later is unknown) lead outside. A chain of links longer
// than the system follows leads nowhere and so stays inside.
bool link_stays_inside(const TargetTree& tree, const PackageLink& link, std::span<const std::string> root);

}  // namespace launcher::installer
