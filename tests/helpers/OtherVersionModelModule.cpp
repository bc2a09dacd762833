// A model module built for another interface version than the program's: its
// entry answers a table that says so, whatever version is asked.
#include "Platform/ModelRuntime/Runtime.h"

extern "C" __attribute__((visibility("default"))) const platform::models::Runtime* quorvane_model_runtime(int) {
    static const platform::models::Runtime table{.version = platform::models::interfaceVersion + 1};
    return &table;
}
