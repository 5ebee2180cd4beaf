// Peripheral layer for the STM32F405/407: register blocks, the bits the
// firmware uses, and the clock, GPIO, USART and NVIC operations of the serial
// console and the clock set-up. Addresses and bit positions follow the chip's
// reference manual (RM0090) and the Cortex-M4 generic user guide.
//
// One header and one body of each operation (stm32f4xx_periph.cpp), two
// platforms. On the chip (platform/chip) the blocks are its registers; in
// the host build (platform/host_standin) they lie in ordinary memory, and the
// stand-in records the calls and hands transmitted bytes to a sink. Code
// above this layer never touches a register but through the operations
// below, the system start-up excepted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board.h"

// ---- Register blocks -------------------------------------------------------

struct RCC_TypeDef {
  volatile std::uint32_t CR;          // 0x00 clock control
  volatile std::uint32_t PLLCFGR;     // 0x04 PLL configuration
  volatile std::uint32_t CFGR;        // 0x08 clock configuration
  volatile std::uint32_t CIR;         // 0x0C clock interrupt
  volatile std::uint32_t AHB1RSTR;    // 0x10
  volatile std::uint32_t AHB2RSTR;    // 0x14
  volatile std::uint32_t AHB3RSTR;    // 0x18
  std::uint32_t RESERVED0;            // 0x1C
  volatile std::uint32_t APB1RSTR;    // 0x20
  volatile std::uint32_t APB2RSTR;    // 0x24
  std::uint32_t RESERVED1[2];         // 0x28
  volatile std::uint32_t AHB1ENR;     // 0x30 AHB1 peripheral clock enable
  volatile std::uint32_t AHB2ENR;     // 0x34
  volatile std::uint32_t AHB3ENR;     // 0x38
  std::uint32_t RESERVED2;            // 0x3C
  volatile std::uint32_t APB1ENR;     // 0x40 APB1 peripheral clock enable
  volatile std::uint32_t APB2ENR;     // 0x44 APB2 peripheral clock enable
  std::uint32_t RESERVED3[2];         // 0x48
  volatile std::uint32_t AHB1LPENR;   // 0x50
  volatile std::uint32_t AHB2LPENR;   // 0x54
  volatile std::uint32_t AHB3LPENR;   // 0x58
  std::uint32_t RESERVED4;            // 0x5C
  volatile std::uint32_t APB1LPENR;   // 0x60
  volatile std::uint32_t APB2LPENR;   // 0x64
  std::uint32_t RESERVED5[2];         // 0x68
  volatile std::uint32_t BDCR;        // 0x70
  volatile std::uint32_t CSR;         // 0x74
  std::uint32_t RESERVED6[2];         // 0x78
  volatile std::uint32_t SSCGR;       // 0x80
  volatile std::uint32_t PLLI2SCFGR;  // 0x84
};
static_assert(offsetof(RCC_TypeDef, CFGR) == 0x08);
static_assert(offsetof(RCC_TypeDef, AHB1ENR) == 0x30);
static_assert(offsetof(RCC_TypeDef, APB1ENR) == 0x40);
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x44);
static_assert(offsetof(RCC_TypeDef, PLLI2SCFGR) == 0x84);

struct GPIO_TypeDef {
  volatile std::uint32_t MODER;    // 0x00 mode, 2 bits a pin
  volatile std::uint32_t OTYPER;   // 0x04 output type, 1 bit a pin
  volatile std::uint32_t OSPEEDR;  // 0x08 output speed, 2 bits a pin
  volatile std::uint32_t PUPDR;    // 0x0C pull-up/pull-down, 2 bits a pin
  volatile std::uint32_t IDR;      // 0x10
  volatile std::uint32_t ODR;      // 0x14
  volatile std::uint32_t BSRR;     // 0x18
  volatile std::uint32_t LCKR;     // 0x1C
  volatile std::uint32_t AFR[2];   // 0x20 alternate function, 4 bits a pin
};
static_assert(offsetof(GPIO_TypeDef, PUPDR) == 0x0C);
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20);
static_assert(sizeof(GPIO_TypeDef) == 0x28);

struct USART_TypeDef {
  volatile std::uint32_t SR;    // 0x00 status
  volatile std::uint32_t DR;    // 0x04 data
  volatile std::uint32_t BRR;   // 0x08 baud rate
  volatile std::uint32_t CR1;   // 0x0C control 1
  volatile std::uint32_t CR2;   // 0x10 control 2
  volatile std::uint32_t CR3;   // 0x14 control 3
  volatile std::uint32_t GTPR;  // 0x18 guard time and prescaler
};
static_assert(offsetof(USART_TypeDef, BRR) == 0x08);
static_assert(offsetof(USART_TypeDef, CR1) == 0x0C);
static_assert(offsetof(USART_TypeDef, GTPR) == 0x18);

struct PWR_TypeDef {
  volatile std::uint32_t CR;   // 0x00 power control
  volatile std::uint32_t CSR;  // 0x04 power control/status
};
static_assert(offsetof(PWR_TypeDef, CSR) == 0x04);
static_assert(sizeof(PWR_TypeDef) == 0x08);

struct FLASH_TypeDef {
  volatile std::uint32_t ACR;      // 0x00 access control
  volatile std::uint32_t KEYR;     // 0x04 key
  volatile std::uint32_t OPTKEYR;  // 0x08 option key
  volatile std::uint32_t SR;       // 0x0C status
  volatile std::uint32_t CR;       // 0x10 control
  volatile std::uint32_t OPTCR;    // 0x14 option control
};
static_assert(offsetof(FLASH_TypeDef, SR) == 0x0C);
static_assert(offsetof(FLASH_TypeDef, OPTCR) == 0x14);

struct NVIC_Type {
  volatile std::uint32_t ISER[8];  // 0x000 set-enable
  std::uint32_t RESERVED0[24];
  volatile std::uint32_t ICER[8];  // 0x080 clear-enable
  std::uint32_t RESERVED1[24];
  volatile std::uint32_t ISPR[8];  // 0x100 set-pending
  std::uint32_t RESERVED2[24];
  volatile std::uint32_t ICPR[8];  // 0x180 clear-pending
  std::uint32_t RESERVED3[24];
  volatile std::uint32_t IABR[8];  // 0x200 active
  std::uint32_t RESERVED4[56];
  volatile std::uint8_t IP[240];  // 0x300 priority, one byte a line
  std::uint32_t RESERVED5[644];
  volatile std::uint32_t STIR;  // 0xE00
};
static_assert(offsetof(NVIC_Type, ICER) == 0x080);
static_assert(offsetof(NVIC_Type, IP) == 0x300);
static_assert(offsetof(NVIC_Type, STIR) == 0xE00);

struct SCB_Type {
  volatile std::uint32_t CPUID;  // 0x00
  volatile std::uint32_t ICSR;   // 0x04
  volatile std::uint32_t VTOR;   // 0x08 vector table offset
  volatile std::uint32_t AIRCR;  // 0x0C application interrupt and reset control
  volatile std::uint32_t SCR;    // 0x10
  volatile std::uint32_t CCR;    // 0x14
};
static_assert(offsetof(SCB_Type, VTOR) == 0x08);
static_assert(offsetof(SCB_Type, AIRCR) == 0x0C);

// Read-modify-write of a register, spelled out: one read, one write.
inline void reg_set(volatile std::uint32_t& reg, std::uint32_t bits) { reg = reg | bits; }
inline void reg_clear(volatile std::uint32_t& reg, std::uint32_t bits) { reg = reg & ~bits; }

// ---- Memory map ---------------------------------------------------------------

inline constexpr std::uintptr_t FLASH_BASE = 0x08000000;
inline constexpr std::uintptr_t PERIPH_BASE = 0x40000000;
inline constexpr std::uintptr_t APB1PERIPH_BASE = PERIPH_BASE;
inline constexpr std::uintptr_t APB2PERIPH_BASE = PERIPH_BASE + 0x00010000;
inline constexpr std::uintptr_t AHB1PERIPH_BASE = PERIPH_BASE + 0x00020000;

inline constexpr std::uintptr_t USART2_BASE = APB1PERIPH_BASE + 0x4400;
inline constexpr std::uintptr_t USART3_BASE = APB1PERIPH_BASE + 0x4800;
inline constexpr std::uintptr_t UART4_BASE = APB1PERIPH_BASE + 0x4C00;
inline constexpr std::uintptr_t UART5_BASE = APB1PERIPH_BASE + 0x5000;
inline constexpr std::uintptr_t PWR_BASE = APB1PERIPH_BASE + 0x7000;
inline constexpr std::uintptr_t USART1_BASE = APB2PERIPH_BASE + 0x1000;
inline constexpr std::uintptr_t USART6_BASE = APB2PERIPH_BASE + 0x1400;
inline constexpr std::uintptr_t GPIOA_BASE = AHB1PERIPH_BASE + 0x0000;
inline constexpr std::uintptr_t GPIOB_BASE = AHB1PERIPH_BASE + 0x0400;
inline constexpr std::uintptr_t GPIOC_BASE = AHB1PERIPH_BASE + 0x0800;
inline constexpr std::uintptr_t GPIOD_BASE = AHB1PERIPH_BASE + 0x0C00;
inline constexpr std::uintptr_t RCC_BASE = AHB1PERIPH_BASE + 0x3800;
inline constexpr std::uintptr_t FLASH_R_BASE = AHB1PERIPH_BASE + 0x3C00;

inline constexpr std::uintptr_t SCS_BASE = 0xE000E000;  // system control space
inline constexpr std::uintptr_t NVIC_BASE = SCS_BASE + 0x0100;
inline constexpr std::uintptr_t SCB_BASE = SCS_BASE + 0x0D00;

// The platform's register blocks and hooks (periph_hooks.h tells what each
// platform supplies).
#include "periph_platform.h"

#define RCC PERIPH_BLOCK(RCC_TypeDef, RCC_BASE)
#define PWR PERIPH_BLOCK(PWR_TypeDef, PWR_BASE)
#define FLASH PERIPH_BLOCK(FLASH_TypeDef, FLASH_R_BASE)
#define GPIOA PERIPH_BLOCK(GPIO_TypeDef, GPIOA_BASE)
#define GPIOB PERIPH_BLOCK(GPIO_TypeDef, GPIOB_BASE)
#define GPIOC PERIPH_BLOCK(GPIO_TypeDef, GPIOC_BASE)
#define GPIOD PERIPH_BLOCK(GPIO_TypeDef, GPIOD_BASE)
#define USART1 PERIPH_BLOCK(USART_TypeDef, USART1_BASE)
#define USART2 PERIPH_BLOCK(USART_TypeDef, USART2_BASE)
#define USART3 PERIPH_BLOCK(USART_TypeDef, USART3_BASE)
#define UART4 PERIPH_BLOCK(USART_TypeDef, UART4_BASE)
#define UART5 PERIPH_BLOCK(USART_TypeDef, UART5_BASE)
#define USART6 PERIPH_BLOCK(USART_TypeDef, USART6_BASE)
#define NVIC PERIPH_BLOCK(NVIC_Type, NVIC_BASE)
#define SCB PERIPH_BLOCK(SCB_Type, SCB_BASE)

// ---- Register bits --------------------------------------------------------

inline constexpr std::uint32_t RCC_CR_HSION = 1u << 0;
inline constexpr std::uint32_t RCC_CR_HSIRDY = 1u << 1;
inline constexpr std::uint32_t RCC_CR_HSEON = 1u << 16;
inline constexpr std::uint32_t RCC_CR_HSERDY = 1u << 17;
inline constexpr std::uint32_t RCC_CR_HSEBYP = 1u << 18;
inline constexpr std::uint32_t RCC_CR_CSSON = 1u << 19;
inline constexpr std::uint32_t RCC_CR_PLLON = 1u << 24;
inline constexpr std::uint32_t RCC_CR_PLLRDY = 1u << 25;

inline constexpr std::uint32_t RCC_PLLCFGR_PLLM_Pos = 0;  // PLLM: [5:0]
inline constexpr std::uint32_t RCC_PLLCFGR_PLLM = 0x3Fu << RCC_PLLCFGR_PLLM_Pos;
inline constexpr std::uint32_t RCC_PLLCFGR_PLLN_Pos = 6;  // PLLN: [14:6]
inline constexpr std::uint32_t RCC_PLLCFGR_PLLN = 0x1FFu << RCC_PLLCFGR_PLLN_Pos;
inline constexpr std::uint32_t RCC_PLLCFGR_PLLP_Pos = 16;  // PLLP: [17:16], 0 = /2 .. 3 = /8
inline constexpr std::uint32_t RCC_PLLCFGR_PLLP = 0x3u << RCC_PLLCFGR_PLLP_Pos;
inline constexpr std::uint32_t RCC_PLLCFGR_PLLSRC_HSE = 1u << 22;
inline constexpr std::uint32_t RCC_PLLCFGR_PLLQ_Pos = 24;  // PLLQ: [27:24]
inline constexpr std::uint32_t RCC_PLLCFGR_PLLQ = 0xFu << RCC_PLLCFGR_PLLQ_Pos;
inline constexpr std::uint32_t RCC_PLLCFGR_RESET = 0x24003010;

inline constexpr std::uint32_t RCC_CFGR_SW = 0x3u;  // SW: [1:0]
inline constexpr std::uint32_t RCC_CFGR_SW_PLL = 0x2u;
inline constexpr std::uint32_t RCC_CFGR_SWS_Pos = 2;  // SWS: [3:2], 0 HSI, 1 HSE, 2 PLL
inline constexpr std::uint32_t RCC_CFGR_SWS = 0x3u << RCC_CFGR_SWS_Pos;
inline constexpr std::uint32_t RCC_CFGR_SWS_HSE = 0x1u << RCC_CFGR_SWS_Pos;
inline constexpr std::uint32_t RCC_CFGR_SWS_PLL = 0x2u << RCC_CFGR_SWS_Pos;
inline constexpr std::uint32_t RCC_CFGR_HPRE_Pos = 4;  // HPRE: [7:4]
inline constexpr std::uint32_t RCC_CFGR_HPRE = 0xFu << RCC_CFGR_HPRE_Pos;
inline constexpr std::uint32_t RCC_CFGR_HPRE_DIV1 = 0;
inline constexpr std::uint32_t RCC_CFGR_PPRE1_Pos = 10;  // PPRE1: [12:10]
inline constexpr std::uint32_t RCC_CFGR_PPRE1 = 0x7u << RCC_CFGR_PPRE1_Pos;
inline constexpr std::uint32_t RCC_CFGR_PPRE1_DIV4 = 0x5u << RCC_CFGR_PPRE1_Pos;
inline constexpr std::uint32_t RCC_CFGR_PPRE2_Pos = 13;  // PPRE2: [15:13]
inline constexpr std::uint32_t RCC_CFGR_PPRE2 = 0x7u << RCC_CFGR_PPRE2_Pos;
inline constexpr std::uint32_t RCC_CFGR_PPRE2_DIV2 = 0x4u << RCC_CFGR_PPRE2_Pos;

inline constexpr std::uint32_t RCC_APB1ENR_PWREN = 1u << 28;
inline constexpr std::uint32_t PWR_CR_VOS = 1u << 14;  // regulator scale 1

inline constexpr std::uint32_t FLASH_ACR_LATENCY_5WS = 5u;  // LATENCY: [2:0]
inline constexpr std::uint32_t FLASH_ACR_PRFTEN = 1u << 8;
inline constexpr std::uint32_t FLASH_ACR_ICEN = 1u << 9;
inline constexpr std::uint32_t FLASH_ACR_DCEN = 1u << 10;

inline constexpr unsigned USART_SR_RXNE_Pos = 5;
inline constexpr std::uint32_t USART_SR_RXNE = 1u << USART_SR_RXNE_Pos;
inline constexpr std::uint32_t USART_SR_TC = 1u << 6;
inline constexpr std::uint32_t USART_SR_TXE = 1u << 7;
inline constexpr std::uint32_t USART_CR1_RE = 1u << 2;
inline constexpr std::uint32_t USART_CR1_TE = 1u << 3;
inline constexpr unsigned USART_CR1_RXNEIE_Pos = 5;
inline constexpr std::uint32_t USART_CR1_RXNEIE = 1u << USART_CR1_RXNEIE_Pos;
inline constexpr std::uint32_t USART_CR1_PS = 1u << 9;
inline constexpr std::uint32_t USART_CR1_PCE = 1u << 10;
inline constexpr std::uint32_t USART_CR1_M = 1u << 12;
inline constexpr std::uint32_t USART_CR1_UE = 1u << 13;
inline constexpr std::uint32_t USART_CR1_OVER8 = 1u << 15;
inline constexpr std::uint32_t USART_CR2_STOP = 0x3u << 12;  // STOP: [13:12]
inline constexpr std::uint32_t USART_CR3_RTSE = 1u << 8;
inline constexpr std::uint32_t USART_CR3_CTSE = 1u << 9;
inline constexpr std::uint32_t USART_BRR_DIV_Mantissa_Pos = 4;  // [15:4]
inline constexpr std::uint32_t USART_DR_MASK = 0x1FF;           // 9 data bits

inline constexpr std::uint32_t SCB_AIRCR_PRIGROUP_Pos = 8;  // PRIGROUP: [10:8]
inline constexpr std::uint32_t SCB_AIRCR_PRIGROUP = 0x7u << SCB_AIRCR_PRIGROUP_Pos;
inline constexpr unsigned NVIC_PRIO_BITS = 4;  // priority bits the chip implements

// ---- Interrupt numbers (STM32F405/407) -----------------------------------------

enum IRQn_Type : std::int8_t {
  WWDG_IRQn = 0,
  PVD_IRQn = 1,
  TAMP_STAMP_IRQn = 2,
  RTC_WKUP_IRQn = 3,
  FLASH_IRQn = 4,
  RCC_IRQn = 5,
  EXTI0_IRQn = 6,
  EXTI1_IRQn = 7,
  EXTI2_IRQn = 8,
  EXTI3_IRQn = 9,
  EXTI4_IRQn = 10,
  DMA1_Stream0_IRQn = 11,
  DMA1_Stream1_IRQn = 12,
  DMA1_Stream2_IRQn = 13,
  DMA1_Stream3_IRQn = 14,
  DMA1_Stream4_IRQn = 15,
  DMA1_Stream5_IRQn = 16,
  DMA1_Stream6_IRQn = 17,
  ADC_IRQn = 18,
  CAN1_TX_IRQn = 19,
  CAN1_RX0_IRQn = 20,
  CAN1_RX1_IRQn = 21,
  CAN1_SCE_IRQn = 22,
  EXTI9_5_IRQn = 23,
  TIM1_BRK_TIM9_IRQn = 24,
  TIM1_UP_TIM10_IRQn = 25,
  TIM1_TRG_COM_TIM11_IRQn = 26,
  TIM1_CC_IRQn = 27,
  TIM2_IRQn = 28,
  TIM3_IRQn = 29,
  TIM4_IRQn = 30,
  I2C1_EV_IRQn = 31,
  I2C1_ER_IRQn = 32,
  I2C2_EV_IRQn = 33,
  I2C2_ER_IRQn = 34,
  SPI1_IRQn = 35,
  SPI2_IRQn = 36,
  USART1_IRQn = 37,
  USART2_IRQn = 38,
  USART3_IRQn = 39,
  EXTI15_10_IRQn = 40,
  RTC_Alarm_IRQn = 41,
  OTG_FS_WKUP_IRQn = 42,
  TIM8_BRK_TIM12_IRQn = 43,
  TIM8_UP_TIM13_IRQn = 44,
  TIM8_TRG_COM_TIM14_IRQn = 45,
  TIM8_CC_IRQn = 46,
  DMA1_Stream7_IRQn = 47,
  FSMC_IRQn = 48,
  SDIO_IRQn = 49,
  TIM5_IRQn = 50,
  SPI3_IRQn = 51,
  UART4_IRQn = 52,
  UART5_IRQn = 53,
  TIM6_DAC_IRQn = 54,
  TIM7_IRQn = 55,
  DMA2_Stream0_IRQn = 56,
  DMA2_Stream1_IRQn = 57,
  DMA2_Stream2_IRQn = 58,
  DMA2_Stream3_IRQn = 59,
  DMA2_Stream4_IRQn = 60,
  ETH_IRQn = 61,
  ETH_WKUP_IRQn = 62,
  CAN2_TX_IRQn = 63,
  CAN2_RX0_IRQn = 64,
  CAN2_RX1_IRQn = 65,
  CAN2_SCE_IRQn = 66,
  OTG_FS_IRQn = 67,
  DMA2_Stream5_IRQn = 68,
  DMA2_Stream6_IRQn = 69,
  DMA2_Stream7_IRQn = 70,
  USART6_IRQn = 71,
  I2C3_EV_IRQn = 72,
  I2C3_ER_IRQn = 73,
  OTG_HS_EP1_OUT_IRQn = 74,
  OTG_HS_EP1_IN_IRQn = 75,
  OTG_HS_WKUP_IRQn = 76,
  OTG_HS_IRQn = 77,
  DCMI_IRQn = 78,
  CRYP_IRQn = 79,
  HASH_RNG_IRQn = 80,
  FPU_IRQn = 81,
};
inline constexpr int IRQ_LINE_COUNT = 82;

// ---- Operation types and constants ------------------------------------------

enum FunctionalState : std::uint8_t { DISABLE = 0, ENABLE = 1 };
enum FlagStatus : std::uint8_t { RESET = 0, SET = 1 };
using ITStatus = FlagStatus;

enum GPIOMode_TypeDef : std::uint8_t {
  GPIO_Mode_IN = 0,
  GPIO_Mode_OUT = 1,
  GPIO_Mode_AF = 2,
  GPIO_Mode_AN = 3
};
enum GPIOSpeed_TypeDef : std::uint8_t {
  GPIO_Speed_2MHz = 0,
  GPIO_Speed_25MHz = 1,
  GPIO_Speed_50MHz = 2,
  GPIO_Speed_100MHz = 3
};
enum GPIOOType_TypeDef : std::uint8_t { GPIO_OType_PP = 0, GPIO_OType_OD = 1 };
enum GPIOPuPd_TypeDef : std::uint8_t { GPIO_PuPd_NOPULL = 0, GPIO_PuPd_UP = 1, GPIO_PuPd_DOWN = 2 };

struct GPIO_InitTypeDef {
  std::uint32_t GPIO_Pin;  // pin mask, bit n for pin n
  GPIOMode_TypeDef GPIO_Mode;
  GPIOSpeed_TypeDef GPIO_Speed;
  GPIOOType_TypeDef GPIO_OType;
  GPIOPuPd_TypeDef GPIO_PuPd;
};

struct USART_InitTypeDef {
  std::uint32_t USART_BaudRate;
  std::uint16_t USART_WordLength;           // 0x0000 8 bits, 0x1000 9 bits
  std::uint16_t USART_StopBits;             // CR2 STOP field value
  std::uint16_t USART_Parity;               // 0x0000 none, 0x0400 even, 0x0600 odd
  std::uint16_t USART_Mode;                 // 0x0004 receive | 0x0008 transmit
  std::uint16_t USART_HardwareFlowControl;  // CR3 RTSE/CTSE value
};

struct NVIC_InitTypeDef {
  std::uint8_t NVIC_IRQChannel;
  std::uint8_t NVIC_IRQChannelPreemptionPriority;
  std::uint8_t NVIC_IRQChannelSubPriority;
  FunctionalState NVIC_IRQChannelCmd;
};

struct RCC_ClocksTypeDef {
  std::uint32_t SYSCLK_Frequency;
  std::uint32_t HCLK_Frequency;
  std::uint32_t PCLK1_Frequency;
  std::uint32_t PCLK2_Frequency;
};

inline constexpr std::uint32_t HSE_VALUE = BOARD_HSE_HZ;  // the board's crystal
inline constexpr std::uint32_t HSI_VALUE = 16000000;      // internal oscillator

// Clock gates (RM0090 6.3.12 and 6.3.13/14), for the rows of the serial
// port table: the GPIO ports that carry USART pins, and every USART.
inline constexpr std::uint32_t RCC_AHB1Periph_GPIOA = 1u << 0;
inline constexpr std::uint32_t RCC_AHB1Periph_GPIOB = 1u << 1;
inline constexpr std::uint32_t RCC_AHB1Periph_GPIOC = 1u << 2;
inline constexpr std::uint32_t RCC_AHB1Periph_GPIOD = 1u << 3;
inline constexpr std::uint32_t RCC_APB1Periph_USART2 = 1u << 17;
inline constexpr std::uint32_t RCC_APB1Periph_USART3 = 1u << 18;
inline constexpr std::uint32_t RCC_APB1Periph_UART4 = 1u << 19;
inline constexpr std::uint32_t RCC_APB1Periph_UART5 = 1u << 20;
inline constexpr std::uint32_t RCC_APB2Periph_USART1 = 1u << 4;
inline constexpr std::uint32_t RCC_APB2Periph_USART6 = 1u << 5;

// USART1 and USART6 hang on APB2 (their clock gate, their kernel clock PCLK2),
// all others on APB1.
inline bool usart_on_apb2(const USART_TypeDef* usart) { return usart == USART1 || usart == USART6; }

// Pin masks and the alternate functions that connect the pins to a USART.
constexpr std::uint16_t gpio_pin(unsigned n) { return static_cast<std::uint16_t>(1u << n); }
inline constexpr std::uint8_t GPIO_AF_USART1 = 7;
inline constexpr std::uint8_t GPIO_AF_USART2 = 7;
inline constexpr std::uint8_t GPIO_AF_USART3 = 7;
inline constexpr std::uint8_t GPIO_AF_UART4 = 8;
inline constexpr std::uint8_t GPIO_AF_UART5 = 8;
inline constexpr std::uint8_t GPIO_AF_USART6 = 8;

// What a row of the serial port table needs of a USART, by its number (1 to
// 6; 4 and 5 are the UARTs): its register block, clock gate, the alternate
// function of its pins and its interrupt. A number that names no USART
// gives a block at 0, which the table's static check refuses.
struct usart_facts {
  std::uintptr_t base;
  std::uint32_t clock;
  std::uint8_t af;
  std::uint8_t irq;
};
constexpr usart_facts usart_facts_of(int n) {
  switch (n) {
    case 1: return {USART1_BASE, RCC_APB2Periph_USART1, GPIO_AF_USART1, USART1_IRQn};
    case 2: return {USART2_BASE, RCC_APB1Periph_USART2, GPIO_AF_USART2, USART2_IRQn};
    case 3: return {USART3_BASE, RCC_APB1Periph_USART3, GPIO_AF_USART3, USART3_IRQn};
    case 4: return {UART4_BASE, RCC_APB1Periph_UART4, GPIO_AF_UART4, UART4_IRQn};
    case 5: return {UART5_BASE, RCC_APB1Periph_UART5, GPIO_AF_UART5, UART5_IRQn};
    case 6: return {USART6_BASE, RCC_APB2Periph_USART6, GPIO_AF_USART6, USART6_IRQn};
    default: return {0, 0, 0, 0};
  }
}

// A GPIO port's register block and clock gate, by its letter (A to D).
constexpr std::uintptr_t gpio_base(char port) {
  return GPIOA_BASE + 0x400u * static_cast<std::uintptr_t>(port - 'A');
}
constexpr std::uint32_t gpio_clock(char port) {
  return RCC_AHB1Periph_GPIOA << static_cast<unsigned>(port - 'A');
}

// USART_Init's settings, the register fields they stand for.
inline constexpr std::uint16_t USART_WordLength_8b = 0x0000;  // CR1 M clear
inline constexpr std::uint16_t USART_StopBits_1 = 0x0000;     // CR2 STOP 00
inline constexpr std::uint16_t USART_Parity_No = 0x0000;      // CR1 PCE clear
inline constexpr std::uint16_t USART_Mode_Rx = USART_CR1_RE;
inline constexpr std::uint16_t USART_Mode_Tx = USART_CR1_TE;
inline constexpr std::uint16_t USART_HardwareFlowControl_None = 0x0000;  // CR3 RTSE, CTSE clear

inline constexpr std::uint16_t USART_FLAG_RXNE = USART_SR_RXNE;
inline constexpr std::uint16_t USART_FLAG_TXE = USART_SR_TXE;
// Interrupt selector: [15:8] status bit, [7:5] control register (1 = CR1),
// [4:0] enable bit.
inline constexpr std::uint16_t USART_IT_RXNE = (USART_SR_RXNE_Pos << 8) | (1u << 5) | USART_CR1_RXNEIE_Pos;
static_assert(USART_Mode_Rx == 0x0004 && USART_Mode_Tx == 0x0008 && USART_FLAG_TXE == 0x0080 &&
              USART_IT_RXNE == 0x0525);

// ---- Operations ---------------------------------------------------------------

extern "C" {
void RCC_AHB1PeriphClockCmd(std::uint32_t RCC_AHB1Periph, FunctionalState NewState);
void RCC_APB1PeriphClockCmd(std::uint32_t RCC_APB1Periph, FunctionalState NewState);
void RCC_APB2PeriphClockCmd(std::uint32_t RCC_APB2Periph, FunctionalState NewState);
void RCC_GetClocksFreq(RCC_ClocksTypeDef* RCC_Clocks);
void GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_InitStruct);
void GPIO_PinAFConfig(GPIO_TypeDef* GPIOx, std::uint16_t GPIO_PinSource, std::uint8_t GPIO_AF);
void USART_Init(USART_TypeDef* USARTx, USART_InitTypeDef* USART_InitStruct);
void USART_OverSampling8Cmd(USART_TypeDef* USARTx, FunctionalState NewState);
void USART_Cmd(USART_TypeDef* USARTx, FunctionalState NewState);
void USART_ITConfig(USART_TypeDef* USARTx, std::uint16_t USART_IT, FunctionalState NewState);
FlagStatus USART_GetFlagStatus(USART_TypeDef* USARTx, std::uint16_t USART_FLAG);
void USART_SendData(USART_TypeDef* USARTx, std::uint16_t Data);
ITStatus USART_GetITStatus(USART_TypeDef* USARTx, std::uint16_t USART_IT);
std::uint16_t USART_ReceiveData(USART_TypeDef* USARTx);
void NVIC_Init(NVIC_InitTypeDef* NVIC_InitStruct);
}
