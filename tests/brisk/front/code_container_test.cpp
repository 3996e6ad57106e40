// The code container: serials, names, the generators' facts, and code run through it on the Windows x64 convention.
#include "brisk/front/code_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace WGFShaderCompiler;

namespace {

struct SReleaser {
    void operator()(ICodeContainer* container) const { container->Release(); }
};
using ContainerPointer = std::unique_ptr<ICodeContainer, SReleaser>;

CCodeContainer& Concrete(const ContainerPointer& container)
{
    return *dynamic_cast<CCodeContainer*>(container.get());
}

TEST(CodeContainer, StartsEmptyWithTheNextSerial)
{
    ContainerPointer first(CreateCodeContainer());
    ContainerPointer second(CreateCodeContainer());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->GetSerialNumber(), first->GetSerialNumber() + 1);
    EXPECT_EQ(first->GetCode(), nullptr);
    EXPECT_EQ(first->GetCodeSize(), 0u);
    EXPECT_EQ(first->GetKind(), 0u);
    EXPECT_EQ(first->GetVectorSize(), 0u);
    EXPECT_FALSE(first->IsPassThrough());
    EXPECT_EQ(first->GetLayout(), first->GetContextLayout());
    EXPECT_EQ(first->GetReserved(), 0u);
    for (uint32_t index = 0; index < kContainerMaximumCount; ++index) {
        EXPECT_EQ(first->GetMaximum(index), -1);
    }
    EXPECT_STREQ(Concrete(first).GetName(), "");
    EXPECT_EQ(Concrete(first).GetDumpName(), "Shader_");
    first->SetDumpName("Vertex_");
    EXPECT_EQ(Concrete(first).GetDumpName(), "Vertex_");
    first->SetDumpName(nullptr);
    EXPECT_EQ(Concrete(first).GetDumpName(), "Shader_");
}

TEST(CodeContainer, KeepsTheGeneratorsFactsUntilTheNextCompile)
{
    ContainerPointer container(CreateCodeContainer());
    CCodeContainer& concrete = Concrete(container);
    concrete.RaiseMaximum(3, 7);
    concrete.RaiseMaximum(3, 2);
    EXPECT_EQ(container->GetMaximum(3), 7);
    SampleCallRecord record{};
    for (uint32_t index = 0; index < kMaxSampleCallRecords + 2; ++index) {
        record.Operand1 = index;
        concrete.AddGeneratorRecord(record);
    }
    uint32_t count = 0;
    const SampleCallRecord* records = container->GetGeneratorRecords(&count);
    ASSERT_EQ(count, kMaxSampleCallRecords);
    EXPECT_EQ(records[kMaxSampleCallRecords - 1].Operand1, kMaxSampleCallRecords - 1);

    const uint32_t serial = container->GetSerialNumber();
    concrete.ResetForCompile();
    (void)container->GetGeneratorRecords(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(container->GetMaximum(3), -1);
    EXPECT_EQ(container->GetSerialNumber(), serial);
}

TEST(CodeContainer, RunsItsCodeWithTheRecordAsTheFirstWindowsArgument)
{
    // mov rax, rcx; ret: on the Windows convention the first argument arrives in rcx on every target.
    const uint8_t code[] = {0x48, 0x89, 0xC8, 0xC3};
    ContainerPointer container(CreateCodeContainer());
    CCodeContainer& concrete = Concrete(container);
    uint32_t capacity = 0;
    uint8_t* block = concrete.GetCodeBlock().Allocate(sizeof(code), &capacity);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, code, sizeof(code));
    concrete.GetCodeBlock().SetCodeSize(sizeof(code));
    concrete.SetEntryFromCode();
    int record = 0;
    EXPECT_EQ(container->Run(&record), reinterpret_cast<uint64_t>(&record));
    EXPECT_EQ(container->GetCodeSize(), sizeof(code));
}

} // namespace
