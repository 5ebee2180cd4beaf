// Stand-in for the STM32F746 board's system set-up, for the link test only.
extern "C" void QX_System_Init(void) {}
