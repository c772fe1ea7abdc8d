<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>CertificateDialog</name>
    <message>
        <source>Сертификат не проверен</source>
        <translation>Certificate not verified</translation>
    </message>
    <message>
        <source>Сертификат сервера %1 не удалось проверить. Доверяйте ему, только если его отпечаток совпадает с тем, что сообщил владелец сервера: иначе соединение может быть перехвачено.</source>
        <translation>The certificate of the server %1 could not be verified. Trust it only if its fingerprint matches the one the server&apos;s owner gave you: otherwise the connection may be intercepted.</translation>
    </message>
    <message>
        <source>Причина:</source>
        <translation>Reason:</translation>
    </message>
    <message>
        <source>Владелец:</source>
        <translation>Subject:</translation>
    </message>
    <message>
        <source>Издатель:</source>
        <translation>Issuer:</translation>
    </message>
    <message>
        <source>Действителен:</source>
        <translation>Valid:</translation>
    </message>
    <message>
        <source>с %1 по %2</source>
        <translation>from %1 to %2</translation>
    </message>
    <message>
        <source>Имена серверов:</source>
        <translation>Host names:</translation>
    </message>
    <message>
        <source>Отпечаток SHA-256:</source>
        <translation>SHA-256 fingerprint:</translation>
    </message>
    <message>
        <source>Доверять один раз</source>
        <translation>Trust once</translation>
    </message>
    <message>
        <source>Доверять всегда</source>
        <translation>Trust always</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MessageLog</name>
    <message>
        <source>Журнал сообщений</source>
        <translation>Message log</translation>
    </message>
</context>
<context>
    <name>PortNumber</name>
    <message>
        <source>Порт %1 вне допустимых пределов 1–65535</source>
        <translation>Port %1 is outside the allowed range 1–65535</translation>
    </message>
</context>
<context>
    <name>QueueModel</name>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Куда</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>State</translation>
    </message>
    <message>
        <source>Передано</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Скорость</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>Осталось</source>
        <translation>Time left</translation>
    </message>
    <message>
        <source>Ответ сервера</source>
        <translation>Server reply</translation>
    </message>
    <message>
        <source>сюда</source>
        <translation>download</translation>
    </message>
    <message>
        <source>на сервер</source>
        <translation>upload</translation>
    </message>
    <message>
        <source>ждёт</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>идёт</source>
        <translation>moving</translation>
    </message>
    <message>
        <source>готово</source>
        <translation>done</translation>
    </message>
    <message>
        <source>ошибка</source>
        <translation>failed</translation>
    </message>
</context>
<context>
    <name>QueuePane</name>
    <message>
        <source>Очередь</source>
        <translation>Queue</translation>
    </message>
    <message>
        <source>Пауза</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Пауза: новые файлы не начинаются</source>
        <translation>Pause: no new file starts</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Повторить файлы с ошибкой</source>
        <translation>Retry the failed files</translation>
    </message>
    <message>
        <source>Итого</source>
        <translation>Totals</translation>
    </message>
    <message>
        <source>Файлы очереди</source>
        <translation>Queued files</translation>
    </message>
    <message>
        <source>Очередь пуста</source>
        <translation>The queue is empty</translation>
    </message>
    <message>
        <source>Всего %1: ждут %2, идут %3, готово %4, с ошибкой %5</source>
        <translation>%1 in all: %2 waiting, %3 moving, %4 done, %5 failed</translation>
    </message>
</context>
<context>
    <name>SecurityIndicator</name>
    <message>
        <source>Соединение зашифровано</source>
        <translation>Connection encrypted</translation>
    </message>
    <message>
        <source>Соединение зашифровано
Протокол: %1
Шифр: %2
%3
Владелец: %4
Отпечаток SHA-256: %5</source>
        <translation>Connection encrypted
Protocol: %1
Cipher: %2
%3
Subject: %4
SHA-256 fingerprint: %5</translation>
    </message>
    <message>
        <source>Сертификат не проверен: вы ему доверились</source>
        <translation>Certificate not verified: you trusted it</translation>
    </message>
    <message>
        <source>Сертификат проверен</source>
        <translation>Certificate verified</translation>
    </message>
    <message>
        <source>Соединение не зашифровано</source>
        <translation>Connection not encrypted</translation>
    </message>
    <message>
        <source>Соединение не зашифровано: пароль и файлы передаются в открытом виде</source>
        <translation>Connection not encrypted: the password and the files cross the network in the clear</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Быстрый коннект</source>
        <translation>Quick connect</translation>
    </message>
    <message>
        <source>Сайт менеджер</source>
        <translation>Site manager</translation>
    </message>
    <message>
        <source>Отключиться</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Скачать</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Закачать</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>Прервать</source>
        <translation>Abort</translation>
    </message>
    <message>
        <source>Переименовать файл</source>
        <translation>Rename file</translation>
    </message>
    <message>
        <source>Удалить файл</source>
        <translation>Delete file</translation>
    </message>
    <message>
        <source>Создать папку</source>
        <translation>Create folder</translation>
    </message>
    <message>
        <source>Удалить папку</source>
        <translation>Remove folder</translation>
    </message>
    <message>
        <source>Короткий листинг</source>
        <translation>Short listing</translation>
    </message>
    <message>
        <source>Длинный листинг</source>
        <translation>Long listing</translation>
    </message>
    <message>
        <source>Соединение потеряно</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>Неверный сервер</source>
        <translation>Wrong server</translation>
    </message>
    <message>
        <source>Пожалуйста выберете новый сервер</source>
        <translation>Please choose another server</translation>
    </message>
    <message>
        <source>Необходим пароль</source>
        <translation>Password required</translation>
    </message>
    <message>
        <source>Введите пароль: </source>
        <translation>Enter the password: </translation>
    </message>
    <message>
        <source>Необходимо имя пользователя</source>
        <translation>User name required</translation>
    </message>
    <message>
        <source>Введите имя: </source>
        <translation>Enter the name: </translation>
    </message>
    <message>
        <source>Нет отмеченной(ых) директории(й)</source>
        <translation>No folder(s) selected</translation>
    </message>
    <message>
        <source>Скачать %1 папку(ок)?</source>
        <translation>Download %1 folder(s)?</translation>
    </message>
    <message>
        <source>Скачать %1 файл(ов)?</source>
        <translation>Download %1 file(s)?</translation>
    </message>
    <message>
        <source>Закачать %1 файл(ов)?</source>
        <translation>Upload %1 file(s)?</translation>
    </message>
    <message>
        <source>Закачать %1 папку(ок)?</source>
        <translation>Upload %1 folder(s)?</translation>
    </message>
    <message>
        <source>Переименовка %1</source>
        <translation>Renaming %1</translation>
    </message>
    <message>
        <source>Введите новое имя:</source>
        <translation>Enter the new name:</translation>
    </message>
    <message>
        <source>Удалить %1?</source>
        <translation>Delete %1?</translation>
    </message>
    <message>
        <source>Все</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Создание новой папки</source>
        <translation>New folder</translation>
    </message>
    <message>
        <source>Введите имя новой папки:</source>
        <translation>Enter the new folder&apos;s name:</translation>
    </message>
    <message>
        <source>Ссылки на папки пропущены: %1</source>
        <translation>Links to folders skipped: %1</translation>
    </message>
    <message>
        <source>История путей</source>
        <translation>Path history</translation>
    </message>
    <message>
        <source>Вверх</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>Папки сервера</source>
        <translation>Server folders</translation>
    </message>
    <message>
        <source>Файлы сервера</source>
        <translation>Server files</translation>
    </message>
    <message>
        <source>Файлы сервера, подробно</source>
        <translation>Server files, details</translation>
    </message>
    <message>
        <source>Локальные папки</source>
        <translation>Local folders</translation>
    </message>
    <message>
        <source>Диск</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>Локальные файлы</source>
        <translation>Local files</translation>
    </message>
    <message>
        <source>Список к выполнению</source>
        <translation>Pending list</translation>
    </message>
    <message>
        <source>Смена папки не потдерживается</source>
        <translation>Changing the folder is not supported</translation>
    </message>
    <message>
        <source>Создание папки не потдерживается</source>
        <translation>Creating a folder is not supported</translation>
    </message>
    <message>
        <source>Удаление не потдерживается</source>
        <translation>Deleting is not supported</translation>
    </message>
    <message>
        <source>Удаление папки не потдерживается</source>
        <translation>Removing a folder is not supported</translation>
    </message>
    <message>
        <source>Листинг не потдерживается</source>
        <translation>Listing is not supported</translation>
    </message>
    <message>
        <source>Переименование не потдерживается</source>
        <translation>Renaming is not supported</translation>
    </message>
    <message>
        <source>Закачка с восстановлением не потдерживается</source>
        <translation>Resuming an upload is not supported</translation>
    </message>
    <message>
        <source>Скачка с восстановлением не потдерживается</source>
        <translation>Resuming a download is not supported</translation>
    </message>
    <message>
        <source>Скачка не потдерживается</source>
        <translation>Downloading is not supported</translation>
    </message>
    <message>
        <source>Закачка не потдерживается</source>
        <translation>Uploading is not supported</translation>
    </message>
    <message>
        <source>Закачка с добавлением не потдерживается</source>
        <translation>Appending an upload is not supported</translation>
    </message>
    <message>
        <source>Реинициализация не потдерживается</source>
        <translation>Reinitializing is not supported</translation>
    </message>
    <message>
        <source>Расположение не потдерживается</source>
        <translation>Allocating is not supported</translation>
    </message>
    <message>
        <source>НЛистинг не потдерживается</source>
        <translation>Name listing is not supported</translation>
    </message>
    <message>
        <source>ДоКомманда не потдерживается</source>
        <translation>Sending a command is not supported</translation>
    </message>
    <message>
        <source>Получение текущей директории не потдерживается by this server</source>
        <translation>Getting the current folder is not supported by this server</translation>
    </message>
    <message>
        <source>Нераспознанная команда</source>
        <translation>Unrecognized command</translation>
    </message>
    <message>
        <source>Ошибка %1: %2</source>
        <translation>Error %1: %2</translation>
    </message>
    <message>
        <source>Нет омеченного(ых) файла(ов)</source>
        <translation>No file(s) selected</translation>
    </message>
    <message>
        <source>%1 повтор !!!</source>
        <translation>%1 already exists !!!</translation>
    </message>
    <message>
        <source>%1 повтор (символическая ссылка) !!!</source>
        <translation>%1 already exists (a symbolic link) !!!</translation>
    </message>
    <message>
        <source>%1 больше, чем на сервере !!!</source>
        <translation>%1 is larger than on the server !!!</translation>
    </message>
    <message>
        <source>Идёт передача: дождитесь её конца или прервите её</source>
        <translation>A transfer is running: wait for its end or abort it</translation>
    </message>
    <message>
        <source>Ф&amp;ТП</source>
        <translation>&amp;FTP</translation>
    </message>
    <message>
        <source>&amp;Быстрый коннект</source>
        <translation>&amp;Quick connect</translation>
    </message>
    <message>
        <source>&amp;Сайт менеджер</source>
        <translation>&amp;Site manager</translation>
    </message>
    <message>
        <source>&amp;Отключиться</source>
        <translation>&amp;Disconnect</translation>
    </message>
    <message>
        <source>&amp;Выйти</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;Команда</source>
        <translation>&amp;Command</translation>
    </message>
    <message>
        <source>&amp;Скачать</source>
        <translation>&amp;Download</translation>
    </message>
    <message>
        <source>&amp;Закачать</source>
        <translation>&amp;Upload</translation>
    </message>
    <message>
        <source>&amp;Прервать</source>
        <translation>&amp;Abort</translation>
    </message>
    <message>
        <source>&amp;Файл</source>
        <translation>F&amp;ile</translation>
    </message>
    <message>
        <source>&amp;Переименовать</source>
        <translation>&amp;Rename</translation>
    </message>
    <message>
        <source>&amp;Удалить</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>&amp;Папка</source>
        <translation>Fol&amp;der</translation>
    </message>
    <message>
        <source>&amp;Создать</source>
        <translation>&amp;Create</translation>
    </message>
    <message>
        <source>&amp;Об авторе</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>О&amp;бновить</source>
        <translation>R&amp;efresh</translation>
    </message>
    <message>
        <source>П&amp;рервать</source>
        <translation>&amp;Abort</translation>
    </message>
    <message>
        <source>&amp;Очистить</source>
        <translation>&amp;Clear</translation>
    </message>
    <message>
        <source>Путь</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>&amp;Вид</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;Журнал сообщений</source>
        <translation>&amp;Message log</translation>
    </message>
    <message>
        <source>Не удалось открыть соединение для передачи данных с сервером (пассивный режим). Попробуйте активный режим: снимите «Пассивный режим» в настройках соединения.</source>
        <translation>The data connection to the server could not be opened (passive mode). Try active mode: clear “Passive mode” in the connection settings.</translation>
    </message>
    <message>
        <source>Сервер не смог открыть соединение для передачи данных с этим компьютером (активный режим). Попробуйте пассивный режим: отметьте «Пассивный режим» в настройках соединения.</source>
        <translation>The server could not open the data connection to this computer (active mode). Try passive mode: tick “Passive mode” in the connection settings.</translation>
    </message>
    <message>
        <source>Сервер показал не тот сертификат, которому вы доверились: возможно, соединение перехвачено. Соединение не установлено. Если вы точно знаете, что сертификат сервера заменён, удалите строку этого сервера из файла %1.</source>
        <translation>The server showed another certificate than the one you trusted: the connection may be intercepted. It was not made. If you know for certain that the server&apos;s certificate was replaced, remove the server&apos;s line from the file %1.</translation>
    </message>
    <message>
        <source>Состояние соединения</source>
        <translation>Connection state</translation>
    </message>
    <message>
        <source>Связь с сервером прервана%1; следующая команда соединится снова.</source>
        <translation>The connection to the server was lost%1; the next command connects again.</translation>
    </message>
    <message>
        <source>&amp;Очередь</source>
        <translation>&amp;Queue</translation>
    </message>
    <message>
        <source>Очередь этого сервера не закончена: %1 файл(ов). Продолжить её?</source>
        <translation>The queue for this server is unfinished: %1 file(s). Go on with it?</translation>
    </message>
    <message>
        <source>Передано файлов: %1 из %2</source>
        <translation>Files transferred: %1 of %2</translation>
    </message>
    <message>
        <source>и ещё %1</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>Не переданы файлы (%1 из %2):
%3</source>
        <translation>Files not transferred (%1 of %2):
%3</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>Быстрый коннект</source>
        <translation>Quick connect</translation>
    </message>
    <message>
        <source>Сервер:ftp://</source>
        <translation>Server:ftp://</translation>
    </message>
    <message>
        <source>Порт:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Директория:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>Логин:</source>
        <translation>Login:</translation>
    </message>
    <message>
        <source>Пароль:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Аноним</source>
        <translation>Anonymous</translation>
    </message>
    <message>
        <source>Использовать Прокси Сервер</source>
        <translation>Use Proxy Server</translation>
    </message>
    <message>
        <source>Прокси:</source>
        <translation>Proxy:</translation>
    </message>
    <message>
        <source>Порт прокси:</source>
        <translation>Proxy port:</translation>
    </message>
    <message>
        <source>Верно</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Пассивный режим</source>
        <translation>Passive mode</translation>
    </message>
    <message>
        <source>Только FTP (небезопасно)</source>
        <translation>Plain FTP only (insecure)</translation>
    </message>
    <message>
        <source>FTP через TLS, если доступен</source>
        <translation>FTP over TLS if available</translation>
    </message>
    <message>
        <source>Требовать FTP через TLS</source>
        <translation>Require FTP over TLS</translation>
    </message>
    <message>
        <source>Неявный FTP через TLS</source>
        <translation>Implicit FTP over TLS</translation>
    </message>
    <message>
        <source>Шифрование:</source>
        <translation>Encryption:</translation>
    </message>
    <message>
        <source>Авто</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Кодировка:</source>
        <translation>Character set:</translation>
    </message>
</context>
<context>
    <name>TForm3</name>
    <message>
        <source>Внимание !!!</source>
        <translation>Attention !!!</translation>
    </message>
    <message>
        <source>Перезаписать</source>
        <translation>Overwrite</translation>
    </message>
    <message>
        <source>Продолжить</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Пропустить</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Перезаписать, если новее</source>
        <translation>Overwrite if newer</translation>
    </message>
    <message>
        <source>Применить ко всем остальным</source>
        <translation>Apply to all the rest</translation>
    </message>
</context>
<context>
    <name>TForm4</name>
    <message>
        <source>Версия %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Свободной физической памяти:</source>
        <translation>Free physical memory:</translation>
    </message>
    <message>
        <source>Используемой памяти:</source>
        <translation>Memory in use:</translation>
    </message>
    <message>
        <source>Верно</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TForm5</name>
    <message>
        <source>%1 был доступен другим пользователям (права %2); права исправлены на %3.</source>
        <translation>%1 was open to other users (mode %2); its mode is now %3.</translation>
    </message>
    <message>
        <source>Нет выделенной строки</source>
        <translation>No row selected</translation>
    </message>
    <message>
        <source>Сайт менеджер</source>
        <translation>Site manager</translation>
    </message>
    <message>
        <source>Сайты</source>
        <translation>Sites</translation>
    </message>
    <message>
        <source>Сервер</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Директория</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Пользователь</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Прокси</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Использовать прокси</source>
        <translation>Use proxy</translation>
    </message>
    <message>
        <source>Порт прокси</source>
        <translation>Proxy port</translation>
    </message>
    <message>
        <source>Верно</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Новый адрес</source>
        <translation>New address</translation>
    </message>
    <message>
        <source>Редактировать</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Не удалось расшифровать сохранённый пароль: %1. Введите его заново кнопкой «Редактировать».</source>
        <translation>A stored password could not be decrypted: %1. Enter it again with the Edit button.</translation>
    </message>
    <message>
        <source>Пароль не найден в хранилище паролей рабочего стола (оно не запущено или пароль удалён из него): %1. Запустите хранилище или введите пароль заново кнопкой «Редактировать».</source>
        <translation>The password is not in the desktop&apos;s password store (the store is not running, or the password was removed from it): %1. Start the store, or enter the password again with the Edit button.</translation>
    </message>
    <message>
        <source>Пока список был открыт, другая программа добавила или изменила сайты: %1. Они сохранены вместе с вашими.</source>
        <translation>While the list was open, another program added or changed sites: %1. They are saved beside yours.</translation>
    </message>
    <message>
        <source>Удалить %1?</source>
        <translation>Delete %1?</translation>
    </message>
</context>
<context>
    <name>TListView</name>
    <message>
        <source>Имя файла</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Размер</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Дата</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Атрибуты</source>
        <translation>Attributes</translation>
    </message>
</context>
<context>
    <name>TransferProgress</name>
    <message>
        <source>%1 МБ/с</source>
        <translation>%1 MB/s</translation>
    </message>
    <message>
        <source>%1 КБ/с</source>
        <translation>%1 KB/s</translation>
    </message>
    <message>
        <source>Ход передачи</source>
        <translation>Transfer progress</translation>
    </message>
    <message>
        <source>%1, осталось %2</source>
        <translation>%1, %2 left</translation>
    </message>
</context>
<context>
    <name>UnencryptedQuestion</name>
    <message>
        <source>Сервер %1 не поддерживает шифрование (ответ: %2). Если продолжить, пароль и файлы будут переданы по сети в открытом виде.</source>
        <translation>The server %1 does not support encryption (reply: %2). If you continue, the password and the files cross the network in the clear.</translation>
    </message>
    <message>
        <source>Продолжить без шифрования</source>
        <translation>Continue without encryption</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Запомнить для этого сайта</source>
        <translation>Remember for this site</translation>
    </message>
    <message>
        <source>Шифрование недоступно</source>
        <translation>Encryption not available</translation>
    </message>
</context>
</TS>
