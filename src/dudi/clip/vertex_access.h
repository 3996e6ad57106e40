// Reads and writes of a vertex record's attribute registers by byte offset, as generated code addresses them.
#pragma once

#include "dudi/pipeline/vertex_record.h"

#include <cstring>

namespace DUDI {

template <typename T>
void LoadAttribute(const SVertexRecord* vertex, uint32_t byteOffset, T* values, uint32_t count)
{
    std::memcpy(values, reinterpret_cast<const uint8_t*>(vertex->attributes) + byteOffset, sizeof(T) * count);
}

template <typename T>
void StoreAttribute(SVertexRecord* vertex, uint32_t byteOffset, const T* values, uint32_t count)
{
    std::memcpy(reinterpret_cast<uint8_t*>(vertex->attributes) + byteOffset, values, sizeof(T) * count);
}

} // namespace DUDI
