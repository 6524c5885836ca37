<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AnalysisExport</name>
    <message>
        <source>Export the analysis</source>
        <translation>Экспорт анализа</translation>
    </message>
    <message>
        <source>Summary text (*.txt)</source>
        <translation>Сводка, текст (*.txt)</translation>
    </message>
    <message>
        <source>Heatmap SVG (*.svg)</source>
        <translation>Тепловая карта SVG (*.svg)</translation>
    </message>
    <message>
        <source>Heatmap PNG (*.png)</source>
        <translation>Тепловая карта PNG (*.png)</translation>
    </message>
    <message>
        <source>JSON (*.json)</source>
        <translation>JSON (*.json)</translation>
    </message>
    <message>
        <source>Cannot encode the heatmap as PNG: %1</source>
        <translation>Не удаётся записать тепловую карту в формате PNG: %1</translation>
    </message>
    <message>
        <source>Scree plot SVG (*.svg)</source>
        <translation>Каменистая осыпь SVG (*.svg)</translation>
    </message>
    <message>
        <source>Scree plot PNG (*.png)</source>
        <translation>Каменистая осыпь PNG (*.png)</translation>
    </message>
    <message>
        <source>There is no scree plot: tick &quot;Number of factors&quot; in the Analysis view first</source>
        <translation>Графика каменистой осыпи нет: сначала отметьте «Число факторов» в представлении «Анализ»</translation>
    </message>
</context>
<context>
    <name>AnalysisView</name>
    <message>
        <source>unknown</source>
        <translation>неизвестно</translation>
    </message>
    <message>
        <source>Number of &amp;cases:</source>
        <translation>Число &amp;наблюдений:</translation>
    </message>
    <message>
        <source>&amp;Export…</source>
        <translation>&amp;Экспорт…</translation>
    </message>
    <message>
        <source>The number of cases the data give</source>
        <translation>Число наблюдений в исходных данных</translation>
    </message>
    <message>
        <source>&amp;Heatmap</source>
        <translation>&amp;Тепловая карта</translation>
    </message>
    <message>
        <source>Number of &amp;factors</source>
        <translation>Число &amp;факторов</translation>
    </message>
    <message>
        <source>&amp;Scree</source>
        <translation>&amp;Каменистая осыпь</translation>
    </message>
    <message>
        <source>Rank k</source>
        <translation>Ранг k</translation>
    </message>
    <message>
        <source>Eigenvalue</source>
        <translation>Собственное значение</translation>
    </message>
    <message>
        <source>Simulated mean</source>
        <translation>Среднее по моделям</translation>
    </message>
    <message>
        <source>Simulated 95%</source>
        <translation>95% по моделям</translation>
    </message>
    <message>
        <source>Eigenvalue, SMCs</source>
        <translation>Собственное значение, КМК</translation>
    </message>
    <message>
        <source>Simulated mean, SMCs</source>
        <translation>Среднее по моделям, КМК</translation>
    </message>
    <message>
        <source>Simulated 95%, SMCs</source>
        <translation>95% по моделям, КМК</translation>
    </message>
    <message>
        <source>MAP², k − 1 partialled</source>
        <translation>MAP², исключено k − 1</translation>
    </message>
    <message>
        <source>MAP⁴, k − 1 partialled</source>
        <translation>MAP⁴, исключено k − 1</translation>
    </message>
    <message>
        <source>E&amp;igenvalues</source>
        <translation>&amp;Собственные значения</translation>
    </message>
</context>
<context>
    <name>BackgroundTask</name>
    <message>
        <source>Computing…</source>
        <translation>Идёт расчёт…</translation>
    </message>
</context>
<context>
    <name>DataOptionsDialog</name>
    <message>
        <source>column %1</source>
        <translation>столбец %1</translation>
    </message>
    <message>
        <source>%1: text (&quot;%2&quot; on line %3), not a variable</source>
        <translation>%1: текст («%2» в строке %3), не переменная</translation>
    </message>
    <message>
        <source>more than %1 distinct values</source>
        <translation>более %1 различных значений</translation>
    </message>
    <message>
        <source>%1 distinct values</source>
        <translation>различных значений: %1</translation>
    </message>
    <message>
        <source>%1: %2 values, %3</source>
        <translation>%1: значений %2, %3</translation>
    </message>
    <message>
        <source>; &quot;%1&quot; on line %2 is no number</source>
        <translation>; «%1» в строке %2 — не число</translation>
    </message>
    <message>
        <source>Data options</source>
        <translation>Параметры данных</translation>
    </message>
    <message>
        <source>Pearson</source>
        <translation>Пирсон</translation>
    </message>
    <message>
        <source>Spearman (ranks)</source>
        <translation>Спирмен (ранги)</translation>
    </message>
    <message>
        <source>Polychoric (ordinal items)</source>
        <translation>Полихорические (порядковые пункты)</translation>
    </message>
    <message>
        <source>Listwise: only the complete cases</source>
        <translation>Построчно: только полные наблюдения</translation>
    </message>
    <message>
        <source>Pairwise: each pair from the cases that have both</source>
        <translation>Попарно: каждая пара по наблюдениям, где есть оба значения</translation>
    </message>
    <message>
        <source>&amp;Drop variables while the lowest MSA is below</source>
        <translation>&amp;Исключать переменные, пока наименьшая MSA ниже</translation>
    </message>
    <message>
        <source>&amp;Smooth a matrix that is not positive definite</source>
        <translation>&amp;Сглаживать матрицу, не являющуюся положительно определённой</translation>
    </message>
    <message>
        <source>&amp;Method:</source>
        <translation>&amp;Метод:</translation>
    </message>
    <message>
        <source>Missing &amp;values:</source>
        <translation>&amp;Пропуски:</translation>
    </message>
    <message>
        <source>&amp;Variables:</source>
        <translation>П&amp;еременные:</translation>
    </message>
    <message>
        <source>%1 of %2 columns are variables</source>
        <translation>Переменные: %1 из %2 столбцов</translation>
    </message>
</context>
<context>
    <name>ErrorReport</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>The system&apos;s reason: %1.</source>
        <translation>Причина, по сообщению системы: %1.</translation>
    </message>
</context>
<context>
    <name>HeatmapWidget</name>
    <message>
        <source>Heatmap of the partial correlations</source>
        <translation>Тепловая карта частных корреляций</translation>
    </message>
    <message>
        <source>p(%1, %2) not computed</source>
        <translation>p(%1, %2) не вычислен</translation>
    </message>
    <message>
        <source>p(%1, %2) = %3</source>
        <translation>p(%1, %2) = %3</translation>
    </message>
    <message>
        <source>Partial correlations</source>
        <translation>Частные корреляции</translation>
    </message>
    <message>
        <source>Partial correlations, %1</source>
        <translation>Частные корреляции, %1</translation>
    </message>
    <message>
        <source>KMO = %1</source>
        <translation>КМО = %1</translation>
    </message>
    <message>
        <source>KMO not computed: %1 at pair %2; grey cells were not computed</source>
        <translation>КМО не вычислен: %1 на паре %2; серые клетки не вычислены</translation>
    </message>
    <message>
        <source>KMO not computed: %1</source>
        <translation>КМО не вычислен: %1</translation>
    </message>
</context>
<context>
    <name>OpenFilters</name>
    <message>
        <source>Correlation matrix (*.txt *.csv *.tsv)</source>
        <translation>Корреляционная матрица (*.txt *.csv *.tsv)</translation>
    </message>
    <message>
        <source>Data table (*.csv *.tsv *.txt)</source>
        <translation>Таблица данных (*.csv *.tsv *.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Reading the file</source>
        <translation>Чтение файла</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 мин %2 с</translation>
    </message>
    <message>
        <source>Partial correlations done; checking the result</source>
        <translation>Частные корреляции вычислены; проверка результата</translation>
    </message>
    <message>
        <source>Partial correlations: pair %1 of %2</source>
        <translation>Частные корреляции: пара %1 из %2</translation>
    </message>
    <message>
        <source>, about %1 left</source>
        <translation>, осталось около %1</translation>
    </message>
</context>
<context>
    <name>RawDataHint</name>
    <message>
        <source>The file reads as raw data (cases by variables). To compute their correlations first, choose &quot;%1&quot; as the file type in the open dialog.</source>
        <translation>Файл читается как исходные данные (наблюдения по переменным). Чтобы сначала вычислить их корреляции, выберите в диалоге открытия тип файла «%1».</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>© QALT developers, 2026</source>
        <translation>© Разработчики QALT, 2026</translation>
    </message>
    <message>
        <source>Web: qalt.example.org</source>
        <translation>Сайт: qalt.example.org</translation>
    </message>
    <message>
        <source>E-mail: qalt@example.org</source>
        <translation>Эл. почта: qalt@example.org</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>%1 of %2 cases used; %3 left out for missing values.</source>
        <translation>Использовано наблюдений: %1 из %2; %3 исключено из-за пропусков.</translation>
    </message>
    <message>
        <source>All %1 cases used.</source>
        <translation>Использованы все %1 наблюдений.</translation>
    </message>
    <message>
        <source>Pairwise: the smallest pair has %1 of the %2 cases.</source>
        <translation>Попарно: в наименьшей паре %1 наблюдений из %2.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Cancelled: the report stops at pair %1 of %2.</source>
        <translation>Прервано: отчёт доведён до пары %1 из %2.</translation>
    </message>
    <message>
        <source>[The first %1 MB of %2 MB are shown; the report is computed from the whole file.]</source>
        <translation>[Показаны первые %1 МБ из %2 МБ; отчёт вычислен по всему файлу.]</translation>
    </message>
    <message>
        <source>&amp;Analysis</source>
        <translation>&amp;Анализ</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>&amp;Восстановить</translation>
    </message>
    <message>
        <source>Mi&amp;nimize</source>
        <translation>&amp;Свернуть</translation>
    </message>
    <message>
        <source>Ma&amp;ximize</source>
        <translation>Р&amp;азвернуть</translation>
    </message>
    <message>
        <source>Window menu (Alt+Space)</source>
        <translation>Меню окна (Alt+Space)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрыть</translation>
    </message>
</context>
<context>
    <name>WarningBar</name>
    <message>
        <source>Details…</source>
        <translation>Подробности…</translation>
    </message>
</context>
</TS>
