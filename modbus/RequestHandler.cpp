#include "RequestHandler.h"

#include "MbapFrame.h"
#include "ModbusMap.h"

#include <modbus.h>

#include <algorithm>
#include <cstddef>

namespace modbus {

namespace {

using Pdu = std::vector<std::uint8_t>;
using Data = std::span<const std::uint8_t>;

constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::uint16_t kCoilOn = 0xff00;
constexpr std::uint16_t kCoilOff = 0x0000;

// What a request is about once its unit has been found to hold a module,
// and the views whose changes are recorded as its client's.
struct Request {
    const ServedRack& rack;
    backplane::ModuleSide modules;
    backplane::SimulatorSide simulator;
    int slot;
    std::uint8_t function;
    Data data; // the PDU after the function code
};

Pdu Exception(std::uint8_t function, int code)
{
    return Pdu{static_cast<std::uint8_t>(function | kExceptionBit), static_cast<std::uint8_t>(code)};
}

Pdu Exception(const Request& request, int code)
{
    return Exception(request.function, code);
}

// Whether [first, first + count) lies inside a table of that size, counted
// from 0.
bool InTable(int first, int count, int tableSize)
{
    return first >= 0 && first + count <= tableSize;
}

backplane::SlotConfig ConfigOf(const Request& request)
{
    return request.modules.Config(request.slot);
}

// The exception that says why the module side refused: a slot that holds no
// module is a target that does not answer, as behind a gateway.
int ExceptionFor(backplane::Refusal refusal)
{
    switch (refusal) {
    case backplane::Refusal::NoSuchSlot:
    case backplane::Refusal::EmptySlot:
        return MODBUS_EXCEPTION_GATEWAY_TARGET;
    case backplane::Refusal::TotalOutOfRange:
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    case backplane::Refusal::BadLatchType:
    case backplane::Refusal::WordTooWide:
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    case backplane::Refusal::Faulted:
    case backplane::Refusal::BridgeDown:
    case backplane::Refusal::NotConfirmed:
    case backplane::Refusal::CorruptWords:
    case backplane::Refusal::FileLost:
        break;
    }
    return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
}

// The bit of the DO or DI word that a coil or discrete input stands for:
// channel n, bit n-1, is n-1 past the first address.
int ChannelBit(int address, int firstAddress)
{
    return address - firstAddress;
}

// Functions 1 and 2: the DO or DI channels from the address on, packed
// eight to a byte, the lowest first.
Pdu ReadChannels(const Request& request, bool outputs)
{
    if (request.data.size() != 4)
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    int firstBit = ChannelBit(ReadBigEndian16(request.data, 0),
                              outputs ? modbus_map::kFirstCoil : modbus_map::kFirstDiscreteInput);
    int count = ReadBigEndian16(request.data, 2);
    if (count == 0 || count > MODBUS_MAX_READ_BITS)
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    backplane::SlotConfig config = ConfigOf(request);
    if (!InTable(firstBit, count, outputs ? config.doChannels : config.diChannels))
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    backplane::ModuleResult<backplane::WordPair> levels =
        request.modules.ReadLevels(request.slot, config.diChannels, config.doChannels);
    if (!levels)
        return Exception(request, ExceptionFor(levels.Why()));
    std::uint32_t bits = (outputs ? levels->doWord : levels->diWord) >> firstBit;
    Pdu reply{request.function, static_cast<std::uint8_t>((count + 7) / 8)};
    for (int first = 0; first < count; first += 8) {
        std::uint32_t mask = backplane::ChannelMask(std::min(8, count - first));
        reply.push_back(static_cast<std::uint8_t>(bits >> first & mask));
    }
    return reply;
}

// The six input words; nullopt where the word's read is faulted.
struct InputWords {
    std::optional<std::uint32_t> words[modbus_map::kInputWordCount];
};

// Reads only the words the registers [first, end) touch, so that a fault of
// one kind of read fails only the requests that need it.
InputWords ReadInputWords(const Request& request, int first, int end)
{
    using modbus_map::InputWord;
    backplane::SlotConfig config = ConfigOf(request);
    const backplane::ModuleSide& modules = request.modules;
    auto touched = [&](InputWord low, InputWord high) {
        return first < modbus_map::FirstRegisterOf(high) + modbus_map::kRegistersPerWord &&
               end > modbus_map::FirstRegisterOf(low);
    };
    auto store = [](InputWords& words, InputWord di, InputWord dout,
                    const backplane::ModuleResult<backplane::WordPair>& pair) {
        if (pair) {
            words.words[static_cast<int>(di)] = pair->diWord;
            words.words[static_cast<int>(dout)] = pair->doWord;
        }
    };
    InputWords words;
    if (touched(InputWord::Di, InputWord::Do))
        store(words, InputWord::Di, InputWord::Do,
              modules.ReadLevels(request.slot, config.diChannels, config.doChannels));
    if (touched(InputWord::DiHighLatch, InputWord::DoHighLatch))
        store(words, InputWord::DiHighLatch, InputWord::DoHighLatch,
              modules.ReadLatches(request.slot, config.diChannels, config.doChannels, 1));
    if (touched(InputWord::DiLowLatch, InputWord::DoLowLatch))
        store(words, InputWord::DiLowLatch, InputWord::DoLowLatch,
              modules.ReadLatches(request.slot, config.diChannels, config.doChannels, 0));
    return words;
}

// The address and count of a register read, or the exception that refuses it.
std::optional<Pdu> RefuseRegisterRead(const Request& request, int tableSize)
{
    if (request.data.size() != 4)
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    std::uint16_t count = ReadBigEndian16(request.data, 2);
    if (count == 0 || count > MODBUS_MAX_READ_REGISTERS)
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    if (!InTable(ReadBigEndian16(request.data, 0), count, tableSize))
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    return std::nullopt;
}

// Registers [first, first + count) of words laid out two registers each.
Pdu RegisterReply(const Request& request, std::span<const std::optional<std::uint32_t>> words, int first, int count)
{
    Pdu reply{request.function, static_cast<std::uint8_t>(count * 2)};
    for (int reg = first; reg < first + count; ++reg) {
        const std::optional<std::uint32_t>& word = words[static_cast<std::size_t>(modbus_map::WordIndexOf(reg))];
        if (!word)
            return Exception(request, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        AppendBigEndian16(reply, modbus_map::HalfIn(reg, *word));
    }
    return reply;
}

// Function 4.
Pdu ReadInputRegisters(const Request& request)
{
    if (std::optional<Pdu> refused = RefuseRegisterRead(request, modbus_map::kInputRegisterCount))
        return *refused;
    int first = ReadBigEndian16(request.data, 0);
    int count = ReadBigEndian16(request.data, 2);
    InputWords words = ReadInputWords(request, first, first + count);
    return RegisterReply(request, words.words, first, count);
}

// Function 3: the DO word, the DI word and the latch clear, which reads 0.
Pdu ReadHoldingRegisters(const Request& request)
{
    if (std::optional<Pdu> refused = RefuseRegisterRead(request, modbus_map::kHoldingRegisterCount))
        return *refused;
    int first = ReadBigEndian16(request.data, 0);
    int count = ReadBigEndian16(request.data, 2);
    std::optional<std::uint32_t> words[modbus_map::WordIndexOf(modbus_map::kLatchClearRegister) + 1];
    words[modbus_map::WordIndexOf(modbus_map::kLatchClearRegister)] = 0;
    if (first < modbus_map::kLatchClearRegister) {
        backplane::SlotConfig config = ConfigOf(request);
        if (backplane::ModuleResult<backplane::WordPair> levels =
                request.modules.ReadLevels(request.slot, config.diChannels, config.doChannels)) {
            words[modbus_map::WordIndexOf(modbus_map::kDoWordRegister)] = levels->doWord;
            words[modbus_map::WordIndexOf(modbus_map::kDiWordRegister)] = levels->diWord;
        }
    }
    return RegisterReply(request, words, first, count);
}

// Sets the DO channels from the coil's on to the bits, or gives the
// exception that refused it.
std::optional<int> WriteCoils(const Request& request, int address, int count, std::uint32_t bits)
{
    backplane::SlotConfig config = ConfigOf(request);
    int firstBit = ChannelBit(address, modbus_map::kFirstCoil);
    if (!InTable(firstBit, count, config.doChannels))
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    std::uint32_t channels = backplane::ChannelMask(count) << firstBit;
    if (backplane::ModuleResult<backplane::Done> written =
            request.modules.WriteOutputChannels(request.slot, channels, bits << firstBit);
        !written)
        return ExceptionFor(written.Why());
    return std::nullopt;
}

// Function 5; the reply repeats the request.
Pdu WriteSingleCoil(const Request& request)
{
    if (request.data.size() != 4)
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    std::uint16_t value = ReadBigEndian16(request.data, 2);
    if (value != kCoilOn && value != kCoilOff)
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    if (std::optional<int> refused = WriteCoils(request, ReadBigEndian16(request.data, 0), 1, value == kCoilOn ? 1 : 0))
        return Exception(request, *refused);
    Pdu reply{request.function};
    reply.insert(reply.end(), request.data.begin(), request.data.end());
    return reply;
}

// The reply of functions 15 and 16: address and count.
Pdu MultipleWriteReply(const Request& request)
{
    Pdu reply{request.function};
    reply.insert(reply.end(), request.data.begin(), request.data.begin() + 4);
    return reply;
}

// The byte count of a multiple write matches its count and the data, and
// the count is within what one request may carry.
bool MultipleWriteFits(const Request& request, int maxCount, int bytesFor(int count))
{
    if (request.data.size() < 5)
        return false;
    int count = ReadBigEndian16(request.data, 2);
    int byteCount = request.data[4];
    return count >= 1 && count <= maxCount && byteCount == bytesFor(count) &&
           request.data.size() == 5 + static_cast<std::size_t>(byteCount);
}

// Function 15.
Pdu WriteMultipleCoils(const Request& request)
{
    if (!MultipleWriteFits(request, MODBUS_MAX_WRITE_BITS, [](int count) { return (count + 7) / 8; }))
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    std::uint16_t address = ReadBigEndian16(request.data, 0);
    int count = ReadBigEndian16(request.data, 2);
    // Any count above a word's is refused as out of the table below.
    std::uint32_t bits = 0;
    for (int byte = 0; byte < std::min((count + 7) / 8, 4); ++byte)
        bits |= static_cast<std::uint32_t>(request.data[5 + static_cast<std::size_t>(byte)]) << (8 * byte);
    if (std::optional<int> refused = WriteCoils(request, address, count, bits & backplane::ChannelMask(count)))
        return Exception(request, *refused);
    return MultipleWriteReply(request);
}

// What a write of holding registers asks for: the DO and DI bits it sets
// (within the halves it writes), and whether it clears the latches.
struct RegisterWrite {
    std::uint32_t doMask = 0;
    std::uint32_t doBits = 0;
    std::uint32_t diMask = 0;
    std::uint32_t diBits = 0;
    bool clearLatches = false;
};

RegisterWrite GatherRegisterWrite(int first, std::span<const std::uint16_t> values)
{
    RegisterWrite write;
    for (std::size_t at = 0; at < values.size(); ++at) {
        int reg = first + static_cast<int>(at);
        if (reg == modbus_map::kLatchClearRegister) {
            write.clearLatches = true;
            continue;
        }
        bool outputs = modbus_map::WordIndexOf(reg) == modbus_map::WordIndexOf(modbus_map::kDoWordRegister);
        (outputs ? write.doMask : write.diMask) |= modbus_map::HalfMask(reg);
        (outputs ? write.doBits : write.diBits) |= modbus_map::HalfBits(reg, values[at]);
    }
    return write;
}

// Sets the free inputs in the mask to the bits, keeping the others. The
// caller holds the admin lock, without which no other change of the free
// inputs runs, so the inputs kept are still what the snapshot shows.
bool WriteInputs(const Request& request, const RegisterWrite& write)
{
    backplane::SlotSnapshot snapshot = request.simulator.Snapshot(request.slot);
    std::uint32_t free = snapshot.config.FreeInputs();
    std::uint32_t kept = snapshot.levels.diWord & free & ~write.diMask;
    return request.simulator.SetInputs(request.slot, kept | write.diBits);
}

// Refuses, before anything changes, words with bits beyond the module's
// channels (or on inputs that follow the outputs in loopback) and writes
// the slot is faulted for; then makes each change in register order. A
// write of the inputs takes the admin lock first, so that a busy lock
// leaves the other words unchanged too.
std::optional<int> WriteRegisters(const Request& request, int first, std::span<const std::uint16_t> values)
{
    RegisterWrite write = GatherRegisterWrite(first, values);
    // Only a slot with free inputs has inputs to set: a bridged slot's are
    // its device's, and its writes are answered off the server's loop,
    // which must not take the lock the loop takes.
    std::optional<backplane::AdminLock> lock;
    if (write.diMask != 0 && ConfigOf(request).FreeInputs() != 0) {
        lock = request.rack.lockSimulator();
        if (!lock)
            return MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY;
    }
    backplane::SlotConfig config = ConfigOf(request);
    if (!config.HoldsModule())
        return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
    // A module put in meanwhile: its inputs were not locked.
    if (write.diMask != 0 && config.FreeInputs() != 0 && !lock)
        return MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY;
    std::uint32_t doChannels = backplane::ChannelMask(config.doChannels);
    if ((write.doBits & ~doChannels) != 0 || (write.diBits & ~config.FreeInputs()) != 0)
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    if ((write.doMask != 0 && config.Faulted(backplane::FaultCall::Write)) ||
        (write.clearLatches && config.Faulted(backplane::FaultCall::Clear)))
        return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
    // Halves beyond the module's channels are written with 0: nothing to do.
    std::uint32_t doMask = write.doMask & doChannels;
    if (doMask != 0) {
        if (backplane::ModuleResult<backplane::Done> written =
                request.modules.WriteOutputChannels(request.slot, doMask, write.doBits);
            !written)
            return ExceptionFor(written.Why());
    }
    if (lock && !WriteInputs(request, write))
        return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
    if (write.clearLatches) {
        if (backplane::ModuleResult<backplane::Done> cleared = request.modules.ClearLatches(request.slot); !cleared)
            return ExceptionFor(cleared.Why());
    }
    return std::nullopt;
}

// Function 6; the reply repeats the request.
Pdu WriteSingleRegister(const Request& request)
{
    if (request.data.size() != 4)
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    std::uint16_t address = ReadBigEndian16(request.data, 0);
    if (!InTable(address, 1, modbus_map::kHoldingRegisterCount))
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    std::uint16_t value = ReadBigEndian16(request.data, 2);
    if (std::optional<int> refused = WriteRegisters(request, address, std::span(&value, 1)))
        return Exception(request, *refused);
    Pdu reply{request.function};
    reply.insert(reply.end(), request.data.begin(), request.data.end());
    return reply;
}

// Function 16: both halves of a word in one request are one change.
Pdu WriteMultipleRegisters(const Request& request)
{
    if (!MultipleWriteFits(request, MODBUS_MAX_WRITE_REGISTERS, [](int count) { return count * 2; }))
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    std::uint16_t address = ReadBigEndian16(request.data, 0);
    int count = ReadBigEndian16(request.data, 2);
    if (!InTable(address, count, modbus_map::kHoldingRegisterCount))
        return Exception(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    std::vector<std::uint16_t> values;
    for (int at = 0; at < count; ++at)
        values.push_back(ReadBigEndian16(request.data, 5 + 2 * static_cast<std::size_t>(at)));
    if (std::optional<int> refused = WriteRegisters(request, address, values))
        return Exception(request, *refused);
    return MultipleWriteReply(request);
}

struct Function {
    std::uint8_t code;
    bool writes;
    Pdu (*answer)(const Request& request);
};

constexpr Function kFunctions[] = {
    {MODBUS_FC_READ_COILS, false, [](const Request& request) { return ReadChannels(request, true); }},
    {MODBUS_FC_READ_DISCRETE_INPUTS, false, [](const Request& request) { return ReadChannels(request, false); }},
    {MODBUS_FC_READ_HOLDING_REGISTERS, false, ReadHoldingRegisters},
    {MODBUS_FC_READ_INPUT_REGISTERS, false, ReadInputRegisters},
    {MODBUS_FC_WRITE_SINGLE_COIL, true, WriteSingleCoil},
    {MODBUS_FC_WRITE_SINGLE_REGISTER, true, WriteSingleRegister},
    {MODBUS_FC_WRITE_MULTIPLE_COILS, true, WriteMultipleCoils},
    {MODBUS_FC_WRITE_MULTIPLE_REGISTERS, true, WriteMultipleRegisters},
};

const Function* FindFunction(std::uint8_t code)
{
    for (const Function& function : kFunctions) {
        if (function.code == code)
            return &function;
    }
    return nullptr;
}

// A unit that is no slot, or a slot without a module, is a target that
// does not answer, as behind a gateway.
Pdu AnswerPdu(std::uint8_t unit, Data pdu, const ServedRack& rack, const backplane::PeerAddress& client)
{
    std::uint8_t code = pdu[0];
    if (unit < modbus_map::kFirstUnit || unit > modbus_map::kLastUnit || !rack.modules.Config(unit).HoldsModule())
        return Exception(code, MODBUS_EXCEPTION_GATEWAY_TARGET);
    const Function* function = FindFunction(code);
    if (function == nullptr || (function->writes && rack.readOnly))
        return Exception(code, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    backplane::ChangeOrigin origin{backplane::ChangeSource::Serve, client};
    return function->answer(Request{rack, rack.modules.RecordingAs(origin), rack.simulator.RecordingAs(origin), unit,
                                    code, pdu.subspan(1)});
}

} // namespace

std::optional<std::vector<std::uint8_t>> AnswerFrame(std::span<const std::uint8_t> frame, const ServedRack& rack,
                                                     const backplane::PeerAddress& client)
{
    if (frame.size() <= kMbapHeaderSize || frame.size() > kMaxFrameSize)
        return std::nullopt;
    MbapHeader header = ReadMbapHeader(frame);
    if (header.protocol != kModbusProtocol || header.length != frame.size() - (kMbapHeaderSize - 1))
        return std::nullopt;
    return BuildFrame(header, AnswerPdu(header.unit, frame.subspan(kMbapHeaderSize), rack, client));
}

bool AnswerWaitsOnADevice(std::span<const std::uint8_t> frame, const ServedRack& rack)
{
    if (rack.readOnly || frame.size() <= kMbapHeaderSize)
        return false;
    std::uint8_t unit = ReadMbapHeader(frame).unit;
    const Function* function = FindFunction(frame[kMbapHeaderSize]);
    return function != nullptr && function->writes && unit >= modbus_map::kFirstUnit && unit <= modbus_map::kLastUnit &&
           rack.modules.Config(unit).bridged;
}

} // namespace modbus
