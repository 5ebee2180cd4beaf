// Start-up of the STM32F405/407: the vector table at the start of flash,
// the stack, and the reset sequence that prepares RAM and calls main.
#include <cstddef>
#include <cstdint>
#include <iterator>

extern "C" {
// Bounds from the linker script.
extern std::uint32_t _sidata[];  // load image of the initialised data, in flash
// The linker defines these symbols as addresses without storage of their own. Declared as arrays,
// their plain names yield those addresses; declared as ordinary integers, they would yield the
// word stored there.
extern std::uint32_t _sdata[];
// One past the last word of the initialised data, so a start equal to the end means there is
// nothing to copy. The loops go in whole words, so the bounds have to be multiples of 4: with an
// end at offset 10, the write at offset 8 would reach two bytes past it.
extern std::uint32_t _edata[];
extern std::uint32_t _sbss[];
extern std::uint32_t _ebss[];
}

// Stands outside the extern "C" blocks because C++ does not let main be given C linkage.
int main();

extern "C" {

// The end of the one stack, which the linker script places and sizes.
extern std::uint32_t __stack_end[];

// Every vector without a handler of its own ends here: the firmware stops.
[[gnu::used]] static void Default_Handler(void) {
  for (;;) {
    // The empty volatile asm counts as a side effect, so the compiler may not treat the endless
    // loop as one that can be dropped. The handler does not return, so its exception stays active:
    // interrupts of the same or lower priority are held off, while more urgent ones can still
    // preempt it.
    __asm__ volatile("");
  }
}

// Prepares RAM first and calls main last, because globals hold no defined values until both loops
// are through. No table of constructors is walked here, so a global that needs run-time
// initialisation is not set up before main is entered. C linkage keeps the name unmangled, which
// the alias string of Reset_Handler depends on.
void Default_Reset_Handler(void) {
  const std::uint32_t* src = _sidata;
  // Source and destination advance together, so the load image must hold the words in the same
  // order as RAM: 12 bytes of data take three passes.
  for (std::uint32_t* dst = _sdata; dst < _edata; ++dst, ++src) *dst = *src;
  // Zeroed data has no image in flash; only its bounds are known, and the zeros that C++ promises
  // for such globals are written here.
  for (std::uint32_t* dst = _sbss; dst < _ebss; ++dst) *dst = 0;
  main();
  // Reset has no caller to go back to, so a main that returns is caught here.
  for (;;) {
    __asm__ volatile("");
  }
}

// A strong Reset_Handler in another source file takes this one's place at link time. It then has
// to do the RAM set-up itself or call Default_Reset_Handler.
void Reset_Handler(void) noexcept __attribute__((weak, alias("Default_Reset_Handler")));
// Each handler from here on is a weak second name for Default_Handler. To take over a vector,
// define a function of exactly this name with C linkage; a misspelt or mangled name still links,
// but the vector keeps stopping the firmware.
void NMI_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void HardFault_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
// This fault, BusFault and UsageFault are disabled after reset and escalate to HardFault until
// they are enabled in the core, so defining their handlers is not enough by itself.
void MemManage_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void BusFault_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void UsageFault_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void SVC_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DebugMon_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void PendSV_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void SysTick_Handler(void) noexcept __attribute__((weak, alias("Default_Handler")));
// The device interrupts start here. The order of these declarations has no effect; the position in
// the handlers array decides which interrupt reaches which function.
void WWDG_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void PVD_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TAMP_STAMP_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void RTC_WKUP_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void FLASH_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void RCC_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void EXTI0_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void EXTI1_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void EXTI2_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void EXTI3_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void EXTI4_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA1_Stream0_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA1_Stream1_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA1_Stream2_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA1_Stream3_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA1_Stream4_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA1_Stream5_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA1_Stream6_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void ADC_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void CAN1_TX_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void CAN1_RX0_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void CAN1_RX1_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void CAN1_SCE_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void EXTI9_5_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM1_BRK_TIM9_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM1_UP_TIM10_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM1_TRG_COM_TIM11_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM1_CC_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM2_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM3_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM4_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void I2C1_EV_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void I2C1_ER_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void I2C2_EV_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void I2C2_ER_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void SPI1_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void SPI2_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void USART1_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void USART2_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void USART3_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void EXTI15_10_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void RTC_Alarm_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void OTG_FS_WKUP_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM8_BRK_TIM12_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM8_UP_TIM13_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM8_TRG_COM_TIM14_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM8_CC_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA1_Stream7_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void FSMC_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void SDIO_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM5_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void SPI3_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void UART4_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void UART5_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM6_DAC_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void TIM7_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA2_Stream0_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA2_Stream1_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA2_Stream2_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA2_Stream3_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA2_Stream4_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void ETH_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void ETH_WKUP_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void CAN2_TX_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void CAN2_RX0_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void CAN2_RX1_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void CAN2_SCE_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void OTG_FS_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA2_Stream5_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA2_Stream6_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DMA2_Stream7_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void USART6_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void I2C3_EV_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void I2C3_ER_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void OTG_HS_EP1_OUT_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void OTG_HS_EP1_IN_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void OTG_HS_WKUP_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void OTG_HS_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void DCMI_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
// The STM32F405/407 have no crypto unit, but the entry keeps its place: without it, the two
// entries after it would move up by one word.
void CRYP_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void HASH_RNG_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));
void FPU_IRQHandler(void) noexcept __attribute__((weak, alias("Default_Handler")));

}  // extern "C"

namespace {

using Handler = void (*)(void);

// Word 0 is the initial stack pointer, words 1 to 97 the handlers.
struct VectorTable {
  // The core loads this word into the stack pointer at reset, before the first instruction, which
  // is why the reset handler can be plain C++. The stack grows downwards, so the first push lands
  // just below this address.
  std::uint32_t* initial_stack;
  Handler vectors[97];
};
// The size only matters where pointers have 4 bytes, as on the chip: 98 words, 392 bytes, without
// padding. A build with 8-byte pointers passes by the first half of the condition.
static_assert(sizeof(Handler) != 4 || sizeof(VectorTable) == 98 * 4);

// Words 1 to 97, one line a vector: a line missing or one too many fails the
// build (make_table).
constexpr Handler handlers[] = {
    Reset_Handler,
    // Cortex-M4 exceptions 2 to 15
    NMI_Handler,
    HardFault_Handler,
    MemManage_Handler,
    BusFault_Handler,
    UsageFault_Handler,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    SVC_Handler,
    DebugMon_Handler,
    nullptr,
    PendSV_Handler,
    SysTick_Handler,
    // Interrupt lines 0 to 81
    WWDG_IRQHandler,
    PVD_IRQHandler,
    TAMP_STAMP_IRQHandler,
    RTC_WKUP_IRQHandler,
    FLASH_IRQHandler,
    RCC_IRQHandler,
    EXTI0_IRQHandler,
    EXTI1_IRQHandler,
    EXTI2_IRQHandler,
    EXTI3_IRQHandler,
    EXTI4_IRQHandler,
    DMA1_Stream0_IRQHandler,
    DMA1_Stream1_IRQHandler,
    DMA1_Stream2_IRQHandler,
    DMA1_Stream3_IRQHandler,
    DMA1_Stream4_IRQHandler,
    DMA1_Stream5_IRQHandler,
    DMA1_Stream6_IRQHandler,
    ADC_IRQHandler,
    CAN1_TX_IRQHandler,
    CAN1_RX0_IRQHandler,
    CAN1_RX1_IRQHandler,
    CAN1_SCE_IRQHandler,
    EXTI9_5_IRQHandler,
    TIM1_BRK_TIM9_IRQHandler,
    TIM1_UP_TIM10_IRQHandler,
    TIM1_TRG_COM_TIM11_IRQHandler,
    TIM1_CC_IRQHandler,
    TIM2_IRQHandler,
    TIM3_IRQHandler,
    TIM4_IRQHandler,
    I2C1_EV_IRQHandler,
    I2C1_ER_IRQHandler,
    I2C2_EV_IRQHandler,
    I2C2_ER_IRQHandler,
    SPI1_IRQHandler,
    SPI2_IRQHandler,
    USART1_IRQHandler,
    USART2_IRQHandler,
    USART3_IRQHandler,
    EXTI15_10_IRQHandler,
    RTC_Alarm_IRQHandler,
    OTG_FS_WKUP_IRQHandler,
    TIM8_BRK_TIM12_IRQHandler,
    TIM8_UP_TIM13_IRQHandler,
    TIM8_TRG_COM_TIM14_IRQHandler,
    TIM8_CC_IRQHandler,
    DMA1_Stream7_IRQHandler,
    FSMC_IRQHandler,
    SDIO_IRQHandler,
    TIM5_IRQHandler,
    SPI3_IRQHandler,
    UART4_IRQHandler,
    UART5_IRQHandler,
    TIM6_DAC_IRQHandler,
    TIM7_IRQHandler,
    DMA2_Stream0_IRQHandler,
    DMA2_Stream1_IRQHandler,
    DMA2_Stream2_IRQHandler,
    DMA2_Stream3_IRQHandler,
    DMA2_Stream4_IRQHandler,
    ETH_IRQHandler,
    ETH_WKUP_IRQHandler,
    CAN2_TX_IRQHandler,
    CAN2_RX0_IRQHandler,
    CAN2_RX1_IRQHandler,
    CAN2_SCE_IRQHandler,
    OTG_FS_IRQHandler,
    DMA2_Stream5_IRQHandler,
    DMA2_Stream6_IRQHandler,
    DMA2_Stream7_IRQHandler,
    USART6_IRQHandler,
    I2C3_EV_IRQHandler,
    I2C3_ER_IRQHandler,
    OTG_HS_EP1_OUT_IRQHandler,
    OTG_HS_EP1_IN_IRQHandler,
    OTG_HS_WKUP_IRQHandler,
    OTG_HS_IRQHandler,
    DCMI_IRQHandler,
    CRYP_IRQHandler,
    HASH_RNG_IRQHandler,
    FPU_IRQHandler,
};

// Taking the array by reference lets N be deduced as the number of lines written; as a pointer
// parameter the count would be lost.
template <std::size_t N>
constexpr VectorTable make_table(std::uint32_t* initial_stack, const Handler (&lines)[N]) {
  // Only the number of lines is checked, so two swapped lines still build and send interrupts to
  // the wrong handlers. Had the array a fixed size of 97, a missing line would silently become a
  // null entry at the end.
  static_assert(N == std::size(VectorTable{}.vectors), "the vector table needs exactly 97 handler lines");
  VectorTable table{initial_stack, {}};
  // An array member cannot be initialised from another array, so the entries are copied one by
  // one. Index i here is word i + 1 of the table, since the stack pointer comes first.
  for (std::size_t i = 0; i < N; ++i) table.vectors[i] = lines[i];
  return table;
}

}  // namespace

// The core reads this table before any code runs, so it has to be complete in the image; constinit
// makes the build fail if it would need run-time initialisation. The section name lets the linker
// script place it, and "used" makes the compiler emit it although no code refers to it. Written
// directly before the declaration, extern "C" also gives the const object external linkage, which
// it would otherwise lack.
extern "C" [[gnu::section(".isr_vector"), gnu::used]] constinit const VectorTable g_pfnVectors =
    make_table(__stack_end, handlers);
