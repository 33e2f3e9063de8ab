#pragma once

// The cleaners built so far, around one context, with their places in the run bound.

#include "core/Context.h"
#include "erase/FileLists.h"
#include "erase/SecureEraser.h"
#include "erase/SetErasers.h"
#include "keeplists/ListModel.h"

namespace nimbrel {

class Engine {
public:
    explicit Engine(Context& context);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Context& ctx;
    ListModel lstFiles;
    ListModel lstDirs;
    SecureEraser eraser;
    SetErasers setErasers;
    FileLists fileLists;
};

} // namespace nimbrel
