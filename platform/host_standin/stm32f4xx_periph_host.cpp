// Host stand-in: the target's register logic on register blocks in ordinary
// memory, with a record of the calls and the effects the chip would have.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "periph_host.h"

// Weak references: a build without the serial driver has no handlers.
extern "C" {
// The addresses go into usarts below. Where the linker finds no definition the address is null,
// which deliver_rx treats as no handler.
void USART1_IRQHandler(void) __attribute__((weak));
void USART2_IRQHandler(void) __attribute__((weak));
void USART3_IRQHandler(void) __attribute__((weak));
void UART4_IRQHandler(void) __attribute__((weak));
void UART5_IRQHandler(void) __attribute__((weak));
void USART6_IRQHandler(void) __attribute__((weak));
}

namespace {

// Peripheral space (APB1, APB2, AHB1) and the Cortex-M system control space.
constexpr std::uintptr_t periph_span = 0x00080000;
constexpr std::uintptr_t scs_span = 0x00001000;
// Stands for the chip's space from PERIPH_BASE on, offset for offset, so GPIOA at 0x40020000
// begins at byte 0x20000.
alignas(8) std::uint32_t periph_memory[periph_span / 4];
alignas(8) std::uint32_t scs_memory[scs_span / 4];

bool recording = false;
// Constructed before registers_at_reset at the file's end calls reset, which clears it. Moving
// that initialiser above this or tx_sink would touch objects not yet constructed.
std::vector<std::string> record;
bool crystal = false;
unsigned long ticks = 0;

void stdout_sink(const USART_TypeDef*, std::uint16_t data) { std::fputc(data & 0xFF, stdout); }
periph_host::TxSink tx_sink = stdout_sink;

// Ties a USART's chip address to its name in the record, its interrupt line and its handler, which
// may be null.
struct Usart {
  std::uintptr_t base;
  const char* name;
  int irq;
  void (*handler)(void);
};

const Usart usarts[] = {
    {USART1_BASE, "USART1", USART1_IRQn, USART1_IRQHandler},
    {USART2_BASE, "USART2", USART2_IRQn, USART2_IRQHandler},
    {USART3_BASE, "USART3", USART3_IRQn, USART3_IRQHandler},
    {UART4_BASE, "UART4", UART4_IRQn, UART4_IRQHandler},
    {UART5_BASE, "UART5", UART5_IRQn, UART5_IRQHandler},
    {USART6_BASE, "USART6", USART6_IRQn, USART6_IRQHandler},
};

// Translates each table address and compares pointers, so only the start of a block matches; a
// pointer to a register further inside gives null.
const Usart* usart_of(const void* block) {
  for (const Usart& u : usarts)
    if (block == periph_host_block(u.base)) return &u;
  return nullptr;
}

const char* state_name(FunctionalState s) { return s != DISABLE ? "ENABLE" : "DISABLE"; }

// Does nothing unless recording is on. The format attribute has the compiler check each call's
// arguments against its format, and vsnprintf cuts a long line to 159 characters.
[[gnu::format(printf, 1, 2)]] void log(const char* format, ...) {
  if (!recording) return;
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  record.emplace_back(line);
}

std::string name(const void* block) { return periph_host::block_name(block); }

}  // namespace

// PERIPH_BLOCK goes through here, so register code written for the chip's addresses lands in the
// arrays. An address outside both ranges aborts instead of returning null, so callers need no
// check.
void* periph_host_block(std::uintptr_t address) {
  if (address >= PERIPH_BASE && address - PERIPH_BASE < periph_span)
    return reinterpret_cast<char*>(periph_memory) + (address - PERIPH_BASE);
  if (address >= SCS_BASE && address - SCS_BASE < scs_span)
    return reinterpret_cast<char*>(scs_memory) + (address - SCS_BASE);
  std::fprintf(stderr, "periph_host: no register block at 0x%08lx\n", static_cast<unsigned long>(address));
  std::abort();
}

namespace periph_host {

// Also serves between tests: it drops an installed sink, and with it whatever that sink captured,
// as well as the recorded lines and the tick count.
void reset() {
  for (auto& w : periph_memory) w = 0;
  for (auto& w : scs_memory) w = 0;
  RCC->CR = 0x00000080 | RCC_CR_HSION | RCC_CR_HSIRDY;
  RCC->PLLCFGR = RCC_PLLCFGR_RESET;
  // The transmitter starts empty and idle. No code in this file sets these flags again, so a
  // driver that polls them before sending depends on this line.
  for (const Usart& u : usarts) PERIPH_BLOCK(USART_TypeDef, u.base)->SR = USART_SR_TXE | USART_SR_TC;
  recording = false;
  record.clear();
  crystal = false;
  ticks = 0;
  tx_sink = stdout_sink;
}

void record_calls(bool on) { recording = on; }
// Refers to the record itself, so a reference to one of its lines may dangle once another
// operation is recorded or the record is cleared.
const std::vector<std::string>& calls() { return record; }
// Leaves recording as it was, so a test can discard the set-up calls and go on recording.
void clear_calls() { record.clear(); }
// Never leaves tx_sink empty: periph_on_call calls it without a test.
void set_tx_sink(TxSink sink) { tx_sink = sink ? std::move(sink) : TxSink(stdout_sink); }
void fit_crystal(bool fitted) { crystal = fitted; }
unsigned long wait_ticks() { return ticks; }

// Acts as the receiving hardware would: store, flag, then interrupt. A handler needs three things:
// RXNEIE in CR1, the line's bit in ISER, and a linked handler; if one is missing the byte waits in
// DR with RXNE set.
bool deliver_rx(USART_TypeDef* usart, std::uint16_t data) {
  usart->DR = data & USART_DR_MASK;
  reg_set(usart->SR, USART_SR_RXNE);
  const Usart* u = usart_of(usart);
  if (u == nullptr || (usart->CR1 & USART_CR1_RXNEIE) == 0) return false;
  if ((NVIC->ISER[u->irq >> 5] & (1u << (u->irq & 0x1F))) == 0) return false;
  if (u->handler == nullptr) return false;
  u->handler();
  return true;
}

std::string block_name(const void* block) {
  if (const Usart* u = usart_of(block)) return u->name;
  static const std::pair<std::uintptr_t, const char*> others[] = {
      {GPIOA_BASE, "GPIOA"}, {GPIOB_BASE, "GPIOB"}, {GPIOC_BASE, "GPIOC"}, {GPIOD_BASE, "GPIOD"}};
  for (const auto& [base, n] : others)
    if (block == periph_host_block(base)) return n;
  // Room for 0x, the 16 digits of a 64-bit pointer and the NUL, 19 characters in all.
  char text[24];
  std::snprintf(text, sizeof text, "%p", block);
  return text;
}

}  // namespace periph_host

namespace {

// The parameter type converts narrow register fields to 32 bits, since a variadic call does not
// convert its arguments to what the format expects.
std::uint32_t field(std::uint32_t v) { return v; }

// Rebuilds the text of a call from the hook's generic arguments. init must point to the structure
// that belongs to call, as the casts from void cannot check it.
void record_call(PeriphCall call, const void* block, std::uint32_t a, std::uint32_t b, const void* init) {
  // The state is the last number argument: b after a mask or an interrupt
  // selector, a where it is the only one.
  const bool state_is_a = call == PeriphCall::USART_OverSampling8Cmd || call == PeriphCall::USART_Cmd;
  // Worked out for every call but read only in the cases that have a state. USART_Cmd passes it in
  // a; USART_ITConfig has the interrupt selector in a and the state in b.
  const auto state = static_cast<FunctionalState>(state_is_a ? a : b);
  // With no default case, a compiler that warns about unhandled enumerators can point out an
  // operation added to PeriphCall but not here.
  switch (call) {
    case PeriphCall::RCC_AHB1PeriphClockCmd:
      log("RCC_AHB1PeriphClockCmd(0x%08X, %s)", a, state_name(state));
      break;
    case PeriphCall::RCC_APB1PeriphClockCmd:
      log("RCC_APB1PeriphClockCmd(0x%08X, %s)", a, state_name(state));
      break;
    case PeriphCall::RCC_APB2PeriphClockCmd:
      log("RCC_APB2PeriphClockCmd(0x%08X, %s)", a, state_name(state));
      break;
    case PeriphCall::RCC_GetClocksFreq: log("RCC_GetClocksFreq()"); break;
    case PeriphCall::GPIO_Init: {
      const auto* g = static_cast<const GPIO_InitTypeDef*>(init);
      log("GPIO_Init(%s, pin=0x%04X mode=%u speed=%u otype=%u pupd=%u)", name(block).c_str(), g->GPIO_Pin,
          field(g->GPIO_Mode), field(g->GPIO_Speed), field(g->GPIO_OType), field(g->GPIO_PuPd));
      break;
    }
    case PeriphCall::GPIO_PinAFConfig: log("GPIO_PinAFConfig(%s, %u, %u)", name(block).c_str(), a, b); break;
    case PeriphCall::USART_Init: {
      const auto* u = static_cast<const USART_InitTypeDef*>(init);
      log("USART_Init(%s, baud=%u word=0x%04X stop=0x%04X parity=0x%04X mode=0x%04X flow=0x%04X)",
          name(block).c_str(), u->USART_BaudRate, field(u->USART_WordLength), field(u->USART_StopBits),
          field(u->USART_Parity), field(u->USART_Mode), field(u->USART_HardwareFlowControl));
      break;
    }
    case PeriphCall::USART_OverSampling8Cmd:
      log("USART_OverSampling8Cmd(%s, %s)", name(block).c_str(), state_name(state));
      break;
    case PeriphCall::USART_Cmd: log("USART_Cmd(%s, %s)", name(block).c_str(), state_name(state)); break;
    case PeriphCall::USART_ITConfig:
      log("USART_ITConfig(%s, 0x%04X, %s)", name(block).c_str(), a, state_name(state));
      break;
    case PeriphCall::USART_GetFlagStatus:
      log("USART_GetFlagStatus(%s, 0x%04X)", name(block).c_str(), a);
      break;
    case PeriphCall::USART_SendData: log("USART_SendData(%s, 0x%04X)", name(block).c_str(), a); break;
    case PeriphCall::USART_GetITStatus: log("USART_GetITStatus(%s, 0x%04X)", name(block).c_str(), a); break;
    case PeriphCall::USART_ReceiveData: log("USART_ReceiveData(%s)", name(block).c_str()); break;
    case PeriphCall::NVIC_Init: {
      const auto* n = static_cast<const NVIC_InitTypeDef*>(init);
      log("NVIC_Init(channel=%u pre=%u sub=%u cmd=%s)", field(n->NVIC_IRQChannel),
          field(n->NVIC_IRQChannelPreemptionPriority), field(n->NVIC_IRQChannelSubPriority),
          state_name(n->NVIC_IRQChannelCmd));
      break;
    }
  }
}

}  // namespace

extern "C" {

// Records first, then adds the effects memory lacks. The cast is made for every call, but usart is
// used only for the two operations whose block is a USART.
void periph_on_call(PeriphCall call, const void* block, std::uint32_t a, std::uint32_t b, const void* init) {
  record_call(call, block, a, b, init);
  auto* usart = static_cast<USART_TypeDef*>(const_cast<void*>(block));
  // Takes the value from the argument, cut to the data register's width, and so does not depend on
  // DR having been written yet.
  if (call == PeriphCall::USART_SendData) tx_sink(usart, static_cast<std::uint16_t>(a & USART_DR_MASK));
  // Reading the data register clears the flag; the read itself follows.
  if (call == PeriphCall::USART_ReceiveData) reg_clear(usart->SR, USART_SR_RXNE);
}

// The clock controller's ready and status flags follow what was switched on.
void periph_wait_tick(void) {
  // Counts every poll, including those that change no flag, so wait_ticks can show how long a
  // caller kept waiting.
  ++ticks;
  std::uint32_t cr = RCC->CR;
  cr = (cr & RCC_CR_HSION) != 0 ? cr | RCC_CR_HSIRDY : cr & ~RCC_CR_HSIRDY;
  // Both conditions are tested together: the oscillator must be switched on and a crystal fitted.
  // Switching it off clears the flag at the next tick.
  cr = (cr & RCC_CR_HSEON) != 0 && crystal ? cr | RCC_CR_HSERDY : cr & ~RCC_CR_HSERDY;
  cr = (cr & RCC_CR_PLLON) != 0 ? cr | RCC_CR_PLLRDY : cr & ~RCC_CR_PLLRDY;
  RCC->CR = cr;
  const std::uint32_t cfgr = RCC->CFGR;
  // Only the status field is replaced; the rest of CFGR, prescalers included, keeps its value. A
  // request of SW = 1 reads back as SWS = 1, or 0x4.
  RCC->CFGR = (cfgr & ~RCC_CFGR_SWS) | ((cfgr & RCC_CFGR_SW) << RCC_CFGR_SWS_Pos);
}

}  // extern "C"

namespace {
// The registers start out as after a reset of the chip.
[[maybe_unused]] const bool registers_at_reset = (periph_host::reset(), true);
}  // namespace
