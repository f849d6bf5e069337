#include "files/hrc_block.h"

#include "core/error.h"

namespace kv {

std::vector<uint8_t> EncodeBlock(const uint8_t*, size_t) { Fail("hrc encoder not built yet"); }
void DecodeStream(const uint8_t*, size_t, uint8_t*, size_t) { Fail("hrc decoder not built yet"); }
void WriteBlock(TFileStream&, const void*, int64_t) { Fail("hrc encoder not built yet"); }
std::vector<uint8_t> ReadBlock(TFileStream&) { Fail("hrc decoder not built yet"); }
std::vector<uint8_t> ReadBlockPrefix(TFileStream&, size_t) { Fail("hrc decoder not built yet"); }
uint32_t PeekBlockSize(TFileStream&) { Fail("hrc decoder not built yet"); }

}  // namespace kv
