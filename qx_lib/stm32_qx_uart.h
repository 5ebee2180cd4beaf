// Serial console driver: the table of ports in use, their set-up, sending
// with a chosen line ending, and interrupt-driven reception into a ring per
// port that the rest of the system never reads.
#pragma once

#include <cstdint>

// Names of the ports; the value is the row in UART and UART_RX.
enum UART_NAME_t : std::uint8_t { COM2 = 0 };
inline constexpr int UART_COUNT = 1;

enum UART_LASTBYTE_t : std::uint8_t { NONE = 0, LFCR = 1, CRLF = 2, LF = 3, CR = 4 };

enum UART_RXSTATUS_t : std::uint8_t { RX_EMPTY = 0, RX_READY = 1, RX_FULL = 2 };

inline constexpr std::uint16_t RX_FIRST_CHR = 0x20;  // lowest accepted character
inline constexpr std::uint16_t RX_LAST_CHR = 0x7E;   // highest accepted character
inline constexpr std::uint16_t RX_END_CHR = 0x0D;    // carriage return, also accepted
inline constexpr int RX_BUF_SIZE = 50;

struct UART_RX_t {
  char rx_buffer[RX_BUF_SIZE];
  std::uint16_t wr_ptr;
  std::uint16_t rd_ptr;
  UART_RXSTATUS_t status;
};

extern "C" {
extern UART_RX_t UART_RX[UART_COUNT];

void QX_Uart_Init(void);
void QX_Uart_SendByte(UART_NAME_t uart, std::uint16_t wert);
void QX_Uart_SendString(UART_NAME_t uart, const char* ptr, UART_LASTBYTE_t end_cmd);

// Receive path: the handlers hand each byte to P_UART_RX_INT, which finds the
// row by interrupt number and stores the byte with P_UART_Receive.
void P_UART_RX_INT(std::uint8_t int_nr, std::uint16_t wert);
void P_UART_Receive(UART_NAME_t uart, std::uint16_t wert);

void USART1_IRQHandler(void);
void USART2_IRQHandler(void);
void USART3_IRQHandler(void);
void UART4_IRQHandler(void);
void UART5_IRQHandler(void);
void USART6_IRQHandler(void);
}
