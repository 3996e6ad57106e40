#include "tests/support/alu_cases.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tests {
namespace {

using namespace Host::Shader;

// The most telling values come first: an opcode with many sources takes only the first few.
constexpr float kFloats[] = {
    0.0f,          1.0f,      -2.5f,       NAN,      INFINITY,   -0.0f,         0.3f,    1e-40f,   -1.0f,
    FLT_MAX,       -INFINITY, 0.5f,        FLT_MIN,  -1e-40f,    1.5f,          2.5f,    -0.5f,    3.1415927f,
    100.25f,       -FLT_MAX,  0.99999994f, -1e-9f,   8388607.5f, 2147483520.0f, 0x1p31f, -0x1p31f, -3e9f,
    4294967040.0f, 0x1p32f,   65504.0f,    65536.0f, 0x1p-24f,   6.1e-5f,       -127.5f, 127.0f,   -300.0f};
constexpr uint32_t kIntegers[] = {0,       1,          0xFFFFFFFF, 0x80000000, 31,        0x9ABCDEF4, 8,
                                  32,      0x7FFFFFFF, 0x12345678, 2,          7,         33,         0xFFFF,
                                  0x10000, 0xFFFFFFFE, 0x80000001, 0xFFFF8000, 0x1000001, 0x1000003,  0xFFFFFF7F,
                                  0x3C00,  0x7C00,     0xFC00,     0x7E00,     0x8000,    0x3FF,      0x7BFF};
constexpr double kDoubles[] = {0.0,  1.0,     -2.5,      NAN,     INFINITY,    -0.0,        0.1,  DBL_TRUE_MIN,
                               -1.0, DBL_MAX, -INFINITY, DBL_MIN, 1 + 0x1p-52, 1 + 0x1p-24, 1e39, 1e-50};
constexpr size_t kValuesPerSource[] = {0, SIZE_MAX, 20, 10, 6};

std::vector<uint64_t> EdgeValues(ValueType type, size_t limit)
{
    std::vector<uint64_t> values;
    if (type == ValueType::Float) {
        std::ranges::transform(kFloats, std::back_inserter(values), Bits);
    } else if (type == ValueType::Double) {
        std::ranges::transform(kDoubles, std::back_inserter(values),
                               [](double value) { return std::bit_cast<uint64_t>(value); });
    } else {
        values.assign(std::begin(kIntegers), std::end(kIntegers));
    }
    values.resize(std::min(values.size(), limit));
    return values;
}

using Combination = std::vector<uint64_t>;

std::vector<Combination> Combinations(const SOpcodeInfo& info)
{
    std::vector<Combination> combinations(1);
    for (size_t source = 0; source < info.Sources.size(); ++source) {
        std::vector<Combination> longer;
        for (const Combination& start : combinations) {
            for (const uint64_t value : EdgeValues(info.SourceType(source), kValuesPerSource[info.Sources.size()])) {
                longer.emplace_back(start).push_back(value);
            }
        }
        combinations = std::move(longer);
    }
    return combinations;
}

bool Agree(float one, float other, Opcode opcode)
{
    return Matches({Bits(one)}, {Bits(other)}, ToleranceOf(opcode));
}

bool IsPortable(Opcode opcode, const Combination& values)
{
    const auto raw = [&](size_t i) { return AsFloat(static_cast<uint32_t>(values[i])); };
    const auto at = [&](size_t i) { return FlushDenormal(raw(i)); };
    switch (opcode) {
    case Opcode::Mad:
        return Agree(FlushDenormal(at(0) * at(1)) + at(2), std::fma(at(0), at(1), at(2)), opcode);
    case Opcode::Div:
        return Agree(at(0) / at(1), at(0) * FlushDenormal(1 / at(1)), opcode);
    case Opcode::SinCos:
        return !std::isfinite(at(0)) || std::fabs(at(0)) < 314;
    case Opcode::FToD:
        return std::fpclassify(raw(0)) != FP_SUBNORMAL;
    default:
        return true;
    }
}

// Terms of both signs may cancel, and huge ones overflow, differently in another order of summing.
bool IsPortableDotProduct(const SAluCase& values, size_t length)
{
    double sum = 0, magnitude = 0;
    bool rounds = false;
    for (size_t i = 0; i < length; ++i) {
        const double term =
            double{FlushDenormal(AsFloat(values.Sources[0][i]))} * FlushDenormal(AsFloat(values.Sources[1][i]));
        if (std::isfinite(term) && std::fabs(term) > FLT_MAX / 4) {
            return false;
        }
        rounds |= term * 16 != std::floor(term * 16);
        sum += term;
        magnitude += std::fabs(term);
    }
    return !std::isfinite(sum) || !rounds || std::fabs(sum) >= 0.75 * magnitude;
}

std::vector<SAluCase> MakeCases(Opcode opcode, size_t lanes)
{
    const SOpcodeInfo& info = InfoOf(opcode);
    std::vector<Combination> combinations = Combinations(info);
    std::erase_if(combinations, [&](const Combination& values) { return !IsPortable(opcode, values); });

    // Lanes take combinations that lie far apart, so that every source differs from lane to lane.
    const size_t count = (combinations.size() + lanes - 1) / lanes;
    std::vector<SAluCase> cases;
    for (size_t number = 0; number < count; ++number) {
        SAluCase values = {std::vector<Vector>(info.Sources.size())};
        for (size_t lane = 0; lane < lanes; ++lane) {
            const Combination& combination =
                combinations[(lane * count + (number + lane) % count) % combinations.size()];
            for (size_t source = 0; source < combination.size(); ++source) {
                const size_t words = info.SourceType(source) == ValueType::Double ? 2 : 1;
                for (size_t word = 0; word < words; ++word) {
                    values.Sources[source][lane * words + word] =
                        static_cast<uint32_t>(combination[source] >> 32 * word);
                }
            }
        }
        values.Expected = Evaluate(opcode, values.Sources);
        if (!info.Name.starts_with("dp") || IsPortableDotProduct(values, static_cast<size_t>(info.Name[2] - '0'))) {
            cases.push_back(values);
        }
    }
    return cases;
}

std::vector<SAluOperation> MakeOperations()
{
    std::vector<SAluOperation> operations;
    for (uint32_t number = 0; number < kOpcodeCount; ++number) {
        const auto opcode = static_cast<Opcode>(number);
        const SOpcodeInfo& info = InfoOf(opcode);
        if (info.Kind != OpcodeKind::Arithmetic) {
            continue;
        }
        const bool givesDoubles = info.DestinationType(0) == ValueType::Double;
        const bool narrows = !givesDoubles && info.SourceType(0) == ValueType::Double;
        operations.push_back({opcode, std::string(info.Name), FirstModelOf(opcode), info.Destinations.size(),
                              info.Sources.size(), narrows ? 0b0011u : 0b1111u, ToleranceOf(opcode),
                              MakeCases(opcode, givesDoubles || narrows ? 2 : 4)});
    }
    return operations;
}

std::string Literal(const Vector& value, ValueType type)
{
    std::ostringstream text;
    text << std::hex;
    if (type == ValueType::Double) {
        const auto halves = std::bit_cast<std::array<uint64_t, 2>>(value);
        text << "d(0x" << halves[0] << ", 0x" << halves[1] << ")";
    } else {
        text << "l(0x" << value[0] << ", 0x" << value[1] << ", 0x" << value[2] << ", 0x" << value[3] << ")";
    }
    return text.str();
}

} // namespace

std::string SAluOperation::Instruction(const std::vector<std::string>& destinations,
                                       const std::vector<std::string>& sources) const
{
    std::string text = Name;
    for (size_t i = 0; i < DestinationCount; ++i) {
        text.append(i ? ", " : " ").append(destinations.at(i)).append(Mask == 0b1111 ? "" : ".xy");
    }
    for (size_t i = 0; i < SourceCount; ++i) {
        text.append(", ").append(sources.at(i));
    }
    return text + "\n";
}

std::string SAluOperation::LiteralInstruction(const SAluCase& values,
                                              const std::vector<std::string>& destinations) const
{
    std::vector<std::string> sources;
    for (size_t i = 0; i < SourceCount; ++i) {
        sources.push_back(Literal(values.Sources[i], InfoOf(Code).SourceType(i)));
    }
    return Instruction(destinations, sources);
}

::testing::AssertionResult SAluOperation::Check(const SAluCase& values, const AluResult& actual) const
{
    for (size_t i = 0; i < DestinationCount; ++i) {
        if (!Matches(values.Expected[i], actual[i], Tolerance, Mask)) {
            return ::testing::AssertionFailure()
                   << LiteralInstruction(values) << "destination " << i << " is " << ToString(actual[i])
                   << "\n  and should be " << ToString(values.Expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

const std::vector<SAluOperation>& AluOperations()
{
    static const std::vector<SAluOperation> operations = MakeOperations();
    return operations;
}

} // namespace Tests
