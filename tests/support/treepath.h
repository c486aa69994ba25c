#pragma once
// A file of the build or source tree, named by its path relative to the build folder: the nearest folder
// above the running program that holds CMakeCache.txt. Defines that name the programs a suite starts hold
// such paths (kv_tree_paths in cmake/KvTest.cmake), so that no object file holds the checkout's own path
// and a compiler cache serves a clone anywhere.
#include <QString>

QString KvTreePath(const char* relative);
