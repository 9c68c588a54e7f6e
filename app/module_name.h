// The program file's own name, as the run-mode rules read it. Main thread, at start-up.
#pragma once

#include <string>

// The name the program was started under. The kernel's /proc/self/exe names the real file and
// cannot be forged, but it resolves links, so parvela.scr (a link to parvela) would read as
// parvela. argv[0] is taken instead when it names this very program file (the same inode,
// found through its path or through PATH); otherwise /proc/self/exe, and argv[0] only when
// /proc is not there.
std::string module_name_of_process(const char *argv0);

// The same decision with the two inputs given (tests): exe_path as readlink gives it (empty
// when unknown), argv0 as the caller passed it, path_env like $PATH.
std::string module_name_choose(const char *argv0, const std::string &exe_path,
                               const char *path_env);
