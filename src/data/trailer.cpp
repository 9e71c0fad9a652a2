// The trailer reader: bytes in, fields out, nothing else touched.
#include "data/trailer.h"

namespace tapvue {

VersionInfo versionInfo(uint16_t version) {
  VersionInfo v;
  v.kind = version >> 8;
  v.known = v.kind >= 1 && v.kind <= 4;
  v.hasStartTime = v.known && v.kind != 1;
  return v;
}

Trailer readTrailer(const uint8_t* tail, int64_t count, int64_t fileSize) {
  const int64_t first = fileSize - count;  // the file offset of tail[0]
  // The byte at a file offset; zero outside the file (and outside `tail`).
  auto byteAt = [&](int64_t offset) -> uint8_t {
    if (offset < first || offset >= fileSize) return 0;
    return tail[offset - first];
  };
  auto wordAt = [&](int64_t offset) {
    return static_cast<uint16_t>(byteAt(offset) | byteAt(offset + 1) << 8);
  };

  Trailer t;
  if (fileSize < 5) return t;
  t.length = wordAt(fileSize - 2);
  if (t.length == 0) return t;
  t.versionAt = fileSize - t.length;
  const int64_t skipAt = t.versionAt - 4;
  t.fieldsAfterMagic = skipAt >= 3;
  t.copyable = t.length >= 4 && t.versionAt >= 3;
  if (!t.fieldsAfterMagic && !t.copyable) return t;

  if (t.fieldsAfterMagic) {
    t.skipCount =
        static_cast<uint32_t>(byteAt(skipAt) | byteAt(skipAt + 1) << 8 | byteAt(skipAt + 2) << 16) |
        static_cast<uint32_t>(byteAt(skipAt + 3)) << 24;
  }
  t.version = wordAt(t.versionAt);
  const VersionInfo info = versionInfo(t.version);
  t.knownKind = info.known;
  t.hasStartTime = info.hasStartTime;
  int64_t titleAt = t.versionAt + 2;
  if (t.hasStartTime) {
    for (size_t i = 0; i < t.startTime.size(); ++i) {
      t.startTime[i] = byteAt(titleAt + static_cast<int64_t>(i));
    }
    titleAt += 6;
  }
  // The title lies between the fields before it and the length field.
  t.hasTitle = titleAt < fileSize - 2;
  for (int64_t at = titleAt; at < fileSize - 2; ++at) {
    const uint8_t c = byteAt(at);
    if (c == 0) {
      t.titleEndsWithNul = true;
      break;
    }
    t.title.push_back(static_cast<char>(c));
  }
  return t;
}

}  // namespace tapvue
