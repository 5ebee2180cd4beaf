// Host stand-in: the target's register logic on register blocks in ordinary
// memory, with a record of the calls and the effects the chip would have.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "../stm32f4/periph_logic.h"
#include "periph_host.h"

// Weak references: a build without the serial driver has no handlers.
extern "C" {
// An undefined weak function has a null address, so in such a build the handler fields in usarts
// are null and deliver_rx has to test them before calling.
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
// Indexed by the offset from PERIPH_BASE: USART2 at 0x40004400 starts at byte 0x4400 of this
// array.
alignas(8) std::uint32_t periph_memory[periph_span / 4];
alignas(8) std::uint32_t scs_memory[scs_span / 4];

bool recording = false;
std::vector<std::string> record;
bool crystal = false;
unsigned long ticks = 0;

// Only the low byte is printed: a nine-bit word 0x141 comes out as 0x41, the letter A.
void stdout_sink(const USART_TypeDef*, std::uint16_t data) { std::fputc(data & 0xFF, stdout); }
// Has to stay above registers_at_reset at the file's end: that initialiser calls reset, which
// assigns this object, and the variables of one file are initialised in order of definition. The
// same goes for record.
periph_host::TxSink tx_sink = stdout_sink;

// base is the chip's address, not a host pointer, and goes through periph_host_block before use.
// irq selects the NVIC enable bit that deliver_rx tests.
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

// Compares host pointers, so each base is translated first. Null means the block is not a USART;
// block_name then tries the GPIO ports, and deliver_rx runs no handler.
const Usart* usart_of(const void* block) {
  for (const Usart& u : usarts)
    if (block == periph_host_block(u.base)) return &u;
  return nullptr;
}

const char* state_name(FunctionalState s) { return s != DISABLE ? "ENABLE" : "DISABLE"; }

// Callers build their arguments, block names included, even while recording is off; only the
// formatting is skipped here. A line longer than 159 characters is cut to fit the buffer.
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

// Turns a chip address into a pointer at the same offset in one of the two arrays: 0x40020000
// gives byte 0x20000 of periph_memory. An address in neither range ends the process, so a wrong
// base shows at once.
extern "C" void* periph_host_block(std::uintptr_t address) {
  if (address >= PERIPH_BASE && address - PERIPH_BASE < periph_span)
    return reinterpret_cast<char*>(periph_memory) + (address - PERIPH_BASE);
  if (address >= SCS_BASE && address - SCS_BASE < scs_span)
    return reinterpret_cast<char*>(scs_memory) + (address - SCS_BASE);
  std::fprintf(stderr, "periph_host: no register block at 0x%08lx\n", static_cast<unsigned long>(address));
  std::abort();
}

namespace periph_host {

void reset() {
  for (auto& w : periph_memory) w = 0;
  for (auto& w : scs_memory) w = 0;
  // The internal oscillator starts both on and ready, so code that waits for it passes without a
  // tick.
  RCC->CR = 0x00000080 | RCC_CR_HSION | RCC_CR_HSIRDY;
  RCC->PLLCFGR = RCC_PLLCFGR_RESET;
  // Nothing in this file raises these transmit flags later, so they start set; a driver that waits
  // for an empty transmitter before its first byte would otherwise hang.
  for (const Usart& u : usarts) PERIPH_BLOCK(USART_TypeDef, u.base)->SR = USART_SR_TXE | USART_SR_TC;
  recording = false;
  record.clear();
  crystal = false;
  ticks = 0;
  tx_sink = stdout_sink;
}

void record_calls(bool on) { recording = on; }
// A reference to the live record, not a snapshot: later operations add to it, and clear_calls or
// reset empties it. Copy it to compare two moments.
const std::vector<std::string>& calls() { return record; }
void clear_calls() { record.clear(); }
// An empty function selects standard output again, since calling an empty std::function in
// USART_SendData would throw.
void set_tx_sink(TxSink sink) { tx_sink = sink ? std::move(sink) : TxSink(stdout_sink); }
// Changes no register by itself: the ready flag follows at the next periph_wait_tick.
void fit_crystal(bool fitted) { crystal = fitted; }
unsigned long wait_ticks() { return ticks; }

// The data and RXNE are stored before any enable is tested, so after a false return polling code
// can still find the byte. A handler runs synchronously, before this returns.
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
  char text[24];
  std::snprintf(text, sizeof text, "%p", block);
  return text;
}

}  // namespace periph_host

extern "C" {

// Like the operations below, records its line first and then lets periph_logic change the
// register, so the record keeps the order of the calls.
void RCC_AHB1PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  log("RCC_AHB1PeriphClockCmd(0x%08X, %s)", mask, state_name(state));
  periph_logic::clock_cmd(RCC->AHB1ENR, mask, state);
}

void RCC_APB1PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  log("RCC_APB1PeriphClockCmd(0x%08X, %s)", mask, state_name(state));
  periph_logic::clock_cmd(RCC->APB1ENR, mask, state);
}

void RCC_APB2PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  log("RCC_APB2PeriphClockCmd(0x%08X, %s)", mask, state_name(state));
  periph_logic::clock_cmd(RCC->APB2ENR, mask, state);
}

void RCC_GetClocksFreq(RCC_ClocksTypeDef* clocks) {
  log("RCC_GetClocksFreq()");
  periph_logic::get_clocks_freq(clocks);
}

void GPIO_Init(GPIO_TypeDef* port, GPIO_InitTypeDef* init) {
  // The string from name lives until the end of this statement, long enough for log to format it.
  // The braces widen the small fields to the unsigned that the format expects, and reject a lossy
  // conversion at compile time.
  log("GPIO_Init(%s, pin=0x%04X mode=%u speed=%u otype=%u pupd=%u)", name(port).c_str(), init->GPIO_Pin,
      unsigned{init->GPIO_Mode}, unsigned{init->GPIO_Speed}, unsigned{init->GPIO_OType},
      unsigned{init->GPIO_PuPd});
  periph_logic::gpio_init(port, init);
}

void GPIO_PinAFConfig(GPIO_TypeDef* port, std::uint16_t source, std::uint8_t af) {
  log("GPIO_PinAFConfig(%s, %u, %u)", name(port).c_str(), unsigned{source}, unsigned{af});
  periph_logic::gpio_pin_af_config(port, source, af);
}

void USART_Init(USART_TypeDef* usart, USART_InitTypeDef* init) {
  log("USART_Init(%s, baud=%u word=0x%04X stop=0x%04X parity=0x%04X mode=0x%04X flow=0x%04X)",
      name(usart).c_str(), init->USART_BaudRate, unsigned{init->USART_WordLength},
      unsigned{init->USART_StopBits}, unsigned{init->USART_Parity}, unsigned{init->USART_Mode},
      unsigned{init->USART_HardwareFlowControl});
  periph_logic::usart_init(usart, init);
}

void USART_OverSampling8Cmd(USART_TypeDef* usart, FunctionalState state) {
  log("USART_OverSampling8Cmd(%s, %s)", name(usart).c_str(), state_name(state));
  periph_logic::usart_cr1_bit(usart, USART_CR1_OVER8, state);
}

void USART_Cmd(USART_TypeDef* usart, FunctionalState state) {
  log("USART_Cmd(%s, %s)", name(usart).c_str(), state_name(state));
  periph_logic::usart_cr1_bit(usart, USART_CR1_UE, state);
}

void USART_ITConfig(USART_TypeDef* usart, std::uint16_t it, FunctionalState state) {
  log("USART_ITConfig(%s, 0x%04X, %s)", name(usart).c_str(), unsigned{it}, state_name(state));
  periph_logic::usart_it_config(usart, it, state);
}

// Each poll adds a line while recording, so a loop waiting on a flag can fill the record.
FlagStatus USART_GetFlagStatus(USART_TypeDef* usart, std::uint16_t flag) {
  log("USART_GetFlagStatus(%s, 0x%04X)", name(usart).c_str(), unsigned{flag});
  return periph_logic::usart_get_flag_status(usart, flag);
}

void USART_SendData(USART_TypeDef* usart, std::uint16_t data) {
  log("USART_SendData(%s, 0x%04X)", name(usart).c_str(), unsigned{data});
  periph_logic::usart_send_data(usart, data);
  // The sink gets what the register holds after the write, while the line above shows the argument
  // as the caller passed it.
  tx_sink(usart, static_cast<std::uint16_t>(usart->DR));
}

ITStatus USART_GetITStatus(USART_TypeDef* usart, std::uint16_t it) {
  log("USART_GetITStatus(%s, 0x%04X)", name(usart).c_str(), unsigned{it});
  return periph_logic::usart_get_it_status(usart, it);
}

std::uint16_t USART_ReceiveData(USART_TypeDef* usart) {
  log("USART_ReceiveData(%s)", name(usart).c_str());
  const std::uint16_t data = periph_logic::usart_receive_data(usart);
  // Plain memory has no read side effects, so the flag is cleared by hand. Code that reads DR
  // directly leaves RXNE set.
  reg_clear(usart->SR, USART_SR_RXNE);  // reading the data register clears the flag
  return data;
}

void NVIC_Init(NVIC_InitTypeDef* init) {
  log("NVIC_Init(channel=%u pre=%u sub=%u cmd=%s)", unsigned{init->NVIC_IRQChannel},
      unsigned{init->NVIC_IRQChannelPreemptionPriority}, unsigned{init->NVIC_IRQChannelSubPriority},
      state_name(init->NVIC_IRQChannelCmd));
  periph_logic::nvic_init(init);
}

// The clock controller's ready and status flags follow what was switched on.
void periph_wait_tick(void) {
  // Flags move only here, so a loop that waits for a clock must call this on each pass or it never
  // ends.
  ++ticks;
  std::uint32_t cr = RCC->CR;
  cr = (cr & RCC_CR_HSION) != 0 ? cr | RCC_CR_HSIRDY : cr & ~RCC_CR_HSIRDY;
  // Without a crystal the ready flag stays clear however often this runs, which lets a test drive
  // the caller's path for a failed oscillator start.
  cr = (cr & RCC_CR_HSEON) != 0 && crystal ? cr | RCC_CR_HSERDY : cr & ~RCC_CR_HSERDY;
  // The PLL counts as ready at the first tick after it is switched on, whatever the state of its
  // source.
  cr = (cr & RCC_CR_PLLON) != 0 ? cr | RCC_CR_PLLRDY : cr & ~RCC_CR_PLLRDY;
  RCC->CR = cr;
  const std::uint32_t cfgr = RCC->CFGR;
  // Copies the requested clock source into the status field: SW = 2 becomes SWS = 2, that is 0x8
  // in the register. Whether that source is ready is not checked.
  RCC->CFGR = (cfgr & ~RCC_CFGR_SWS) | ((cfgr & RCC_CFGR_SW) << RCC_CFGR_SWS_Pos);
}

}  // extern "C"

namespace {
// The registers start out as after a reset of the chip.
[[maybe_unused]] const bool registers_at_reset = (periph_host::reset(), true);
}  // namespace
