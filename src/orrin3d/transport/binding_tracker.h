#pragma once

#include <cstdint>

namespace Orrin3D {

// The places where a resource can be bound. A mask of them is also a resource's usage word.
using BindingMask = uint32_t;

namespace Binding {

constexpr BindingMask VertexShaderResource = 0x1;
constexpr BindingMask GeometryShaderResource = 0x2;
constexpr BindingMask HullShaderResource = 0x4;
constexpr BindingMask DomainShaderResource = 0x8;
constexpr BindingMask PixelShaderResource = 0x10;
constexpr BindingMask ComputeShaderResource = 0x20;
constexpr BindingMask AnyShaderResource = 0x3F;

constexpr BindingMask VertexConstantBuffer = 0x40;
constexpr BindingMask HullConstantBuffer = 0x80;
constexpr BindingMask DomainConstantBuffer = 0x100;
constexpr BindingMask GeometryConstantBuffer = 0x200;
constexpr BindingMask PixelConstantBuffer = 0x400;
constexpr BindingMask ComputeConstantBuffer = 0x800;
constexpr BindingMask AnyConstantBuffer = 0xFC0;

constexpr BindingMask RenderTarget = 0x1000;
constexpr BindingMask DepthStencil = 0x2000;
constexpr BindingMask VertexBuffer = 0x4000;
constexpr BindingMask IndexBuffer = 0x8000;
constexpr BindingMask Auxiliary = 0x10000;
constexpr BindingMask StreamOutput = 0x20000;
constexpr BindingMask ComputeUnorderedAccess = 0x40000;
constexpr BindingMask PixelUnorderedAccess = 0x80000;
constexpr BindingMask Primary = 0x100000; // only in a usage word: the surface is scanned out
constexpr BindingMask CounterView = 0x200000;

} // namespace Binding

// How a resource was last bound.
enum class BindingKind : uint32_t { None, Read, Target, UnorderedAccess };

struct SBindingTracker {
    BindingKind Kind = BindingKind::None;
    BindingMask PendingMask = 0; // bindings that must be emitted again although they hold the same object
    BindingMask BoundMask = 0;

    void MarkChanged() { PendingMask |= BoundMask; }
};

} // namespace Orrin3D
