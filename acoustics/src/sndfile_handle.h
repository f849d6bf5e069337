// An open libsndfile file that closes itself.
#pragma once

#include <sndfile.h>

#include <memory>

namespace kv::analysis {

struct TSndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using TSndFile = std::unique_ptr<SNDFILE, TSndFileCloser>;

}  // namespace kv::analysis
